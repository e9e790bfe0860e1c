#include "output/TIFFWriter.h"

#include "app/Decimal.h"
#include "output/AtomicFile.h"
#include "output/RecordRefusal.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

// Rewrites one entry of the directory just written: exported by libtiff
// (since 4.1) though declared only in its private header.
extern "C" int _TIFFRewriteField(TIFF*, std::uint16_t, TIFFDataType, tmsize_t, void*);

static_assert(std::endian::native == std::endian::little,
              "16-bit samples are written as they lie in memory, which must be the little-endian order "
              "that the file header records");

namespace TIFFWriter {
namespace {

// ---------------------------------------------------------------------------
// Messages: libtiff reports through handlers; collect what one save produces
// so that the caller can show it as one text.

class MessageLog {
public:
    void Add(bool error, const char* module, const char* fmt, va_list ap)
    {
        char text[1024];
        va_list copy;
        va_copy(copy, ap);
        std::vsnprintf(text, sizeof text, fmt, copy);
        va_end(copy);
        std::string line = module && *module ? std::string(module) + ": " + text : std::string(text);
        AddLine(error ? errors_ : warnings_, std::move(line));
    }
    bool HasErrors() const { return !errors_.empty(); }
    std::string Errors() const { return Join(errors_); }
    std::string Warnings() const { return Join(warnings_); }

private:
    static void AddLine(std::vector<std::string>& lines, std::string line)
    {
        // One failure tends to echo through several calls; say each thing once
        // and keep the report short enough for a message box.
        constexpr std::size_t kMaxLines = 8;
        if (lines.size() >= kMaxLines || std::find(lines.begin(), lines.end(), line) != lines.end())
            return;
        lines.push_back(std::move(line));
    }
    static std::string Join(const std::vector<std::string>& lines)
    {
        std::string out;
        for (const std::string& l : lines) {
            if (!out.empty())
                out += '\n';
            out += l;
        }
        return out;
    }
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
};

int HandleError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    static_cast<MessageLog*>(user)->Add(true, module, fmt, ap);
    return 1;  // handled: the process-wide handlers stay silent
}

int HandleWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    static_cast<MessageLog*>(user)->Add(false, module, fmt, ap);
    return 1;
}

// libtiff still has a few reports that bypass the per-file handlers (those
// made before a file handle exists, or through older entry points). The
// process-wide handlers are chained once: while a save runs on this thread
// they add to its log, otherwise they pass on to what was installed before.
thread_local MessageLog* t_activeLog = nullptr;
TIFFErrorHandler g_previousError = nullptr;
TIFFErrorHandler g_previousWarning = nullptr;

void GlobalError(const char* module, const char* fmt, va_list ap)
{
    if (t_activeLog)
        t_activeLog->Add(true, module, fmt, ap);
    else if (g_previousError)
        g_previousError(module, fmt, ap);
}

void GlobalWarning(const char* module, const char* fmt, va_list ap)
{
    if (t_activeLog)
        t_activeLog->Add(false, module, fmt, ap);
    else if (g_previousWarning)
        g_previousWarning(module, fmt, ap);
}

class ScopedLog {
public:
    explicit ScopedLog(MessageLog& log) : previous_(t_activeLog)
    {
        static std::once_flag once;
        std::call_once(once, [] {
            g_previousError = TIFFSetErrorHandler(GlobalError);
            g_previousWarning = TIFFSetWarningHandler(GlobalWarning);
        });
        t_activeLog = &log;
    }
    ~ScopedLog() { t_activeLog = previous_; }
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

private:
    MessageLog* previous_;
};

// ---------------------------------------------------------------------------
// The file under libtiff: the temporary file's descriptor with one write
// buffer, so the many small writes of one-row strips become few large ones,
// and with every failure kept (libtiff does not pass them all on). The
// descriptor stays the temporary file's own: it is flushed to disk and
// closed when the file is put in place.

class FileSink {
public:
    static constexpr std::size_t kBufferSize = 1 << 20;

    explicit FileSink(int fd) : fd_(fd), buffer_(new std::uint8_t[kBufferSize]) {}
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    int Error() const { return error_; }

    tmsize_t Read(void* data, tmsize_t size)
    {
        if (size < 0 || !Flush())
            return -1;
        auto* out = static_cast<std::uint8_t*>(data);
        tmsize_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, out + done, static_cast<std::size_t>(size - done),
                                      static_cast<off_t>(pos_ + static_cast<std::uint64_t>(done)));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail(errno);
                return -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        pos_ += static_cast<std::uint64_t>(done);
        return done;
    }

    tmsize_t Write(const void* data, tmsize_t size)
    {
        if (size < 0 || error_ != 0)
            return -1;
        const auto n = static_cast<std::size_t>(size);
        if (used_ != 0 && pos_ != start_ + used_ && !Flush())
            return -1;
        if (used_ + n > kBufferSize && !Flush())
            return -1;
        if (n >= kBufferSize) {
            if (!WriteAt(static_cast<const std::uint8_t*>(data), n, pos_))
                return -1;
        } else {
            if (used_ == 0)
                start_ = pos_;
            std::memcpy(buffer_.get() + used_, data, n);
            used_ += n;
        }
        pos_ += n;
        size_ = std::max(size_, pos_);
        return size;
    }

    toff_t Seek(toff_t offset, int whence)
    {
        std::uint64_t base = 0;
        switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = pos_; break;
        case SEEK_END: base = size_; break;
        default: return static_cast<toff_t>(-1);
        }
        // libtiff passes negative relative offsets as wrapped unsigned values.
        pos_ = base + offset;
        return pos_;
    }

    toff_t Size() const { return size_; }

    // libtiff's close: what waits in the buffer goes out.
    int Close() { return Flush() ? 0 : -1; }

private:
    void Fail(int err)
    {
        if (error_ == 0)
            error_ = err != 0 ? err : EIO;
    }

    bool Flush()
    {
        if (error_ != 0)
            return false;
        if (used_ == 0)
            return true;
        const bool ok = WriteAt(buffer_.get(), used_, start_);
        used_ = 0;
        return ok;
    }

    bool WriteAt(const std::uint8_t* data, std::size_t n, std::uint64_t at)
    {
        while (n > 0) {
            const ssize_t w = ::pwrite(fd_, data, n, static_cast<off_t>(at));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                Fail(errno);
                return false;
            }
            if (w == 0) {
                Fail(ENOSPC);
                return false;
            }
            data += w;
            at += static_cast<std::uint64_t>(w);
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    int fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;     // bytes waiting in the buffer
    std::uint64_t start_ = 0;  // file offset of the first waiting byte
    std::uint64_t pos_ = 0;    // libtiff's file position
    std::uint64_t size_ = 0;   // file size including waiting bytes
    int error_ = 0;            // first errno seen
};

tmsize_t SinkRead(thandle_t h, void* data, tmsize_t size) { return static_cast<FileSink*>(h)->Read(data, size); }
tmsize_t SinkWrite(thandle_t h, void* data, tmsize_t size) { return static_cast<FileSink*>(h)->Write(data, size); }
toff_t SinkSeek(thandle_t h, toff_t offset, int whence) { return static_cast<FileSink*>(h)->Seek(offset, whence); }
int SinkClose(thandle_t h) { return static_cast<FileSink*>(h)->Close(); }
toff_t SinkSize(thandle_t h) { return static_cast<FileSink*>(h)->Size(); }
int SinkMap(thandle_t, void**, toff_t*) { return 0; }
void SinkUnmap(thandle_t, void*, toff_t) {}

// ---------------------------------------------------------------------------

// RATIONAL holds no negative or non-finite value; libtiff would refuse the
// whole directory for one, so such a value is written as 0.
double RationalValue(float value)
{
    const double v = static_cast<double>(value);
    return std::isfinite(v) && v > 0.0 ? v : 0.0;
}

// Rows reversed pixel by pixel, for the horizontal flip.
template <std::size_t B>
void ReversePixels(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t width)
{
    const std::uint8_t* src = in + static_cast<std::size_t>(width) * B;
    for (std::uint32_t c = 0; c < width; ++c) {
        src -= B;
        std::memcpy(out + static_cast<std::size_t>(c) * B, src, B);
    }
}

void ReverseRow(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, std::uint32_t bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1: ReversePixels<1>(in, out, width); break;
    case 2: ReversePixels<2>(in, out, width); break;
    case 3: ReversePixels<3>(in, out, width); break;
    default: ReversePixels<4>(in, out, width); break;
    }
}

// The value to the two decimals the control panel shows it with (its edit
// box formats with Decimal::Fixed too), as a fraction over 100, 10 or 1:
// 2.00 is 2/1, 20.30 is 203/10, 12.29 is 1229/100, whatever float the
// slider holds near them. Values too large for hundredths are kept whole.
void ShownRational(double value, std::uint32_t out[2])
{
    out[0] = 0;
    out[1] = 1;
    if (!(value > 0.0))
        return;
    if (value >= 42949672.0) {
        out[0] = value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::round(value));
        return;
    }
    std::uint64_t hundredths = 0;
    for (const char ch : Decimal::Fixed(value, 2))
        if (ch >= '0' && ch <= '9')
            hundredths = hundredths * 10 + static_cast<std::uint64_t>(ch - '0');
    std::uint32_t den = 100;
    while (den > 1 && hundredths % 10 == 0) {
        hundredths /= 10;
        den /= 10;
    }
    out[0] = static_cast<std::uint32_t>(hundredths);
    out[1] = den;
}

// The exposure as the camera takes it, in whole microseconds, over a
// million and reduced: 0.1 s is 1/10 and 0.0005 s is 1/2000, where the
// library would make a fraction of the slider's float (0.1 s as
// 13421773/134217728).
void MicrosecondRational(double seconds, std::uint32_t out[2])
{
    const double micro = seconds > 0.0 ? std::round(seconds * 1e6) : 0.0;
    std::uint32_t num = micro >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(micro);
    std::uint32_t den = 1000000;
    const std::uint32_t common = std::gcd(num, den);
    out[0] = num / common;
    out[1] = den / common;
}

bool SetDouble(TIFF* tif, ttag_t tag, double value) { return TIFFSetField(tif, tag, value) == 1; }

bool SetLensInfo(TIFF* tif)
{
    const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_LENSINFO);
    if (field && TIFFFieldSetGetSize(field) == 8) {
        double lens[4] = {78.0, 78.0, 4.0, 4.0};
        return TIFFSetField(tif, TIFFTAG_LENSINFO, lens) == 1;
    }
    float lens[4] = {78.0f, 78.0f, 4.0f, 4.0f};
    return TIFFSetField(tif, TIFFTAG_LENSINFO, lens) == 1;
}

}  // namespace

namespace detail {

bool RewriteEntryAsRational(TIFF* tif, std::uint16_t tag, double value)
{
    std::uint32_t rational[2];
    ShownRational(value, rational);
    return _TIFFRewriteField(tif, tag, TIFF_RATIONAL, 1, rational) == 1;
}

bool RewriteEntryAsMicroseconds(TIFF* tif, std::uint16_t tag, double seconds)
{
    std::uint32_t rational[2];
    MicrosecondRational(seconds, rational);
    return _TIFFRewriteField(tif, tag, TIFF_RATIONAL, 1, rational) == 1;
}

}  // namespace detail

PixelLayout LayoutOf(XI_IMG_FORMAT frm)
{
    switch (frm) {
    case XI_MONO8:
    case XI_RAW8: return {PHOTOMETRIC_MINISBLACK, 1, 8, 1};
    case XI_MONO16:
    case XI_RAW16: return {PHOTOMETRIC_MINISBLACK, 1, 16, 2};
    case XI_RGB24: return {PHOTOMETRIC_RGB, 3, 8, 3};
    case XI_RGB32: return {PHOTOMETRIC_RGB, 4, 8, 4};
    default: return {};
    }
}

Result WriteImage(const std::string& path, const XI_IMG& image, bool flipVertical, bool flipHorizontal,
                  const ImageMeta& meta)
{
    Result result;
    const PixelLayout layout = LayoutOf(image.frm);
    result.Message = RecordRefusal(path, image, layout.BytesPerPixel, image.width, "TIFF");
    if (!result.Message.empty()) {
        result.FormatRefused = layout.BytesPerPixel == 0;
        return result;
    }
    const std::uint64_t rowBytes = std::uint64_t{image.width} * layout.BytesPerPixel;

    MessageLog log;
    ScopedLog scope(log);

    // Written under a temporary name beside the target and put in place only
    // when complete: a failed save leaves no file under the capture's name
    // (nor a changed one) to stand in the way of the next.
    AtomicFile file(path);
    if (!file.Create()) {
        result.Message = path + ": " + file.Error();
        return result;
    }
    FileSink sink(file.Fd());

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, HandleError, &log);
        TIFFOpenOptionsSetWarningHandlerExtR(options, HandleWarning, &log);
    }
    TIFF* tif = TIFFClientOpenExt(path.c_str(), "wm", &sink, SinkRead, SinkWrite, SinkSeek, SinkClose, SinkSize,
                                  SinkMap, SinkUnmap, options);
    if (options)
        TIFFOpenOptionsFree(options);

    bool ok = tif != nullptr;
    auto step = [&ok](bool good) {
        if (!good)
            ok = false;
        return ok;
    };

    if (ok) {
        step(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.Photometric) == 1 &&
             TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.SamplesPerPixel) == 1 &&
             TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.BitsPerSample) == 1);
    }
    if (ok) {
        step(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u) == 1 &&
             TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width)) == 1 &&
             TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height)) == 1 &&
             TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
             TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
             TIFFSetField(tif, TIFFTAG_MAKE, "Vantorq") == 1 && TIFFSetField(tif, TIFFTAG_MODEL, "20MP CMOS") == 1 &&
             SetLensInfo(tif) && TIFFSetField(tif, TIFFTAG_CAMERASERIALNUMBER, "43400000") == 1 &&
             TIFFSetField(tif, TIFFTAG_SOFTWARE, "Halvorn 2.1.3") == 1);
    }

    // Pixels: strip r is file row r. The flips only choose which memory row
    // goes out and in which direction; the caller's buffer is never written.
    if (ok) {
        auto* pixels = static_cast<std::uint8_t*>(image.bp);
        std::vector<std::uint8_t> mirrored(flipHorizontal ? rowBytes : 0);
        const auto rowLength = static_cast<tmsize_t>(rowBytes);
        for (std::uint32_t r = 0; r < image.height && ok; ++r) {
            const std::uint32_t source = flipVertical ? image.height - 1 - r : r;
            std::uint8_t* row = pixels + source * rowBytes;
            if (flipHorizontal) {
                ReverseRow(row, mirrored.data(), image.width, layout.BytesPerPixel);
                row = mirrored.data();
            }
            step(TIFFWriteEncodedStrip(tif, r, row, rowLength) == rowLength);
        }
    }
    if (ok)
        step(TIFFWriteDirectory(tif) == 1);

    // EXIF sub-directory, then its offset into the main directory.
    std::uint64_t exifOffset = 0;
    if (ok)
        step(TIFFCreateEXIFDirectory(tif) == 0);
    if (ok) {
        static const char exifVersion[4] = {'0', '2', '2', '1'};
        step(TIFFSetField(tif, EXIFTAG_EXIFVERSION, exifVersion) == 1 &&
             SetDouble(tif, EXIFTAG_FOCALLENGTH, RationalValue(meta.FocalLength)) &&
             TIFFSetField(tif, EXIFTAG_FOCALLENGTHIN35MMFILM,
                          static_cast<std::uint16_t>(std::clamp<std::int32_t>(meta.FocalLength35mm, 0, 65535))) == 1 &&
             SetDouble(tif, EXIFTAG_EXPOSURETIME, RationalValue(meta.Exposure)) &&
             SetDouble(tif, EXIFTAG_FNUMBER, RationalValue(meta.FNumber)));
    }
    if (ok) {
        // GainControl carries the gain in dB as a RATIONAL, exactly as the
        // control panel shows it. The library would make its own fraction of
        // the slider's float (2.0000009 dB as 2097153/1048576), and some
        // versions declare the tag as the standard's SHORT: a placeholder of
        // the declared type goes in here, rewritten as the RATIONAL once the
        // directory is on disk.
        const TIFFField* gainField = TIFFFieldWithTag(tif, EXIFTAG_GAINCONTROL);
        if (gainField && TIFFFieldDataType(gainField) == TIFF_RATIONAL)
            step(SetDouble(tif, EXIFTAG_GAINCONTROL, 0.0));
        else
            step(TIFFSetField(tif, EXIFTAG_GAINCONTROL, static_cast<std::uint16_t>(0)) == 1);
    }
    if (ok) {
        step(SetDouble(tif, EXIFTAG_MAXAPERTUREVALUE, 4.0) &&
             TIFFSetField(tif, EXIFTAG_PIXELXDIMENSION, static_cast<std::uint32_t>(image.width)) == 1 &&
             TIFFSetField(tif, EXIFTAG_PIXELYDIMENSION, static_cast<std::uint32_t>(image.height)) == 1);
    }
    if (ok)
        step(TIFFWriteCustomDirectory(tif, &exifOffset) == 1);
    if (ok)
        step(detail::RewriteEntryAsRational(tif, EXIFTAG_GAINCONTROL, RationalValue(meta.Gain)) &&
             detail::RewriteEntryAsMicroseconds(tif, EXIFTAG_EXPOSURETIME, RationalValue(meta.Exposure)));
    if (ok)
        step(TIFFSetDirectory(tif, 0) == 1);
    if (ok)
        step(TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset) == 1);
    if (ok)
        step(TIFFFlush(tif) == 1);  // rewrites the main directory with the EXIF offset
    if (tif)
        TIFFClose(tif);  // closes the sink
    else
        sink.Close();

    ok = ok && sink.Error() == 0 && !log.HasErrors();
    if (!ok) {
        // The system's reason first (a full disk, say), then libtiff's account.
        file.Abandon();
        std::string message;
        if (sink.Error() != 0)
            message = path + ": " + std::strerror(sink.Error());
        const std::string details = log.Errors();
        if (!details.empty())
            message += (message.empty() ? "" : "\n") + details;
        if (message.empty())
            message = path + ": the TIFF file could not be written";
        result.Message = std::move(message);
    } else if (!file.Commit()) {
        result.Message = path + ": " + file.Error();
    } else {
        result.Ok = true;
    }
    result.Warnings = log.Warnings();
    return result;
}

}  // namespace TIFFWriter
