#include "platform/avifile/Vfw.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "output/AtomicFile.h"
#include "platform/avifile/VfwSim.h"

namespace {

constexpr std::uint64_t kAvi10Limit = 0x7FFFFFFFu;  // readers take the sizes as signed 32-bit
constexpr DWORD AVIF_HASINDEX = 0x10;
constexpr FOURCC kDibHandler = MakeFourCC('D', 'I', 'B', ' ');
constexpr FOURCC kVideoChunk = MakeFourCC('0', '0', 'd', 'b');

struct IndexEntry {
    DWORD flags;
    DWORD offset;  // from the 'movi' tag
    DWORD size;
};

}  // namespace

struct AviFileObject {
    std::unique_ptr<AtomicFile> out;  // the file under its temporary name
    int refs = 1;
    bool hasStream = false;
    AVISTREAMINFOA info;
    FOURCC handler = 0;
    std::vector<std::uint8_t> format;
    std::uint64_t moviList = 0;  // offset of the 'movi' list's "LIST"
    std::uint64_t end = 0;       // end of the last complete chunk
    std::vector<IndexEntry> index;
    DWORD length = 0;  // samples
    DWORD largestChunk = 0;
    bool failed = false;
    std::vector<iovec> parts;  // a sample's pieces on their way out, kept from one sample to the next
};

struct AviStreamObject {
    AviFileObject* file = nullptr;      // raw stream: the file it belongs to
    AviStreamObject* source = nullptr;  // compressed stream: the stream it passes samples to
    int refs = 1;
};

namespace {

std::mutex& Lock()
{
    static std::mutex m;
    return m;
}
std::set<const void*>& Handles()
{
    static std::set<const void*> h;
    return h;
}
std::atomic<std::uint64_t> gSizeLimit{kAvi10Limit};
int gInit = 0;
int gFiles = 0;
int gStreams = 0;

bool Known(const void* handle)
{
    return handle != nullptr && Handles().count(handle) != 0;
}

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void Store32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}
std::uint64_t Even(std::uint64_t n)
{
    return n + (n & 1);
}

// What the size fields of the 'strl' and 'hdrl' lists hold: the list type
// and what follows it.
std::uint64_t StrlBytes(const AviFileObject& f)
{
    return 4 + (8 + 56) + 8 + Even(f.format.size());
}
std::uint64_t HdrlBytes(const AviFileObject& f)
{
    return 4 + (8 + 56) + 8 + StrlBytes(f);
}

// Size of everything before the first sample chunk.
std::uint64_t HeaderBytes(const AviFileObject& f)
{
    return 12 + 8 + HdrlBytes(f) + 12;
}

// RIFF header, 'hdrl' list and the 'movi' list's header, for the samples
// written so far; `fileBytes` is the size of the complete file.
std::vector<std::uint8_t> Headers(const AviFileObject& f, std::uint64_t fileBytes)
{
    const AVISTREAMINFOA& s = f.info;
    BITMAPINFOHEADER bih{};
    std::memcpy(&bih, f.format.data(), sizeof bih);
    // In 64 bits: a caller's rectangle or height may be any LONG.
    const std::int64_t frameWidth = std::int64_t{s.rcFrame.right} - s.rcFrame.left;
    const std::int64_t frameHeight = std::int64_t{s.rcFrame.bottom} - s.rcFrame.top;
    const std::int64_t bihHeight = bih.biHeight;
    const DWORD width = DWORD(frameWidth > 0 ? frameWidth : bih.biWidth);
    const DWORD height = DWORD(frameHeight > 0 ? frameHeight : (bihHeight < 0 ? -bihHeight : bihHeight));
    const DWORD suggested = std::max(s.dwSuggestedBufferSize, f.largestChunk);

    std::vector<std::uint8_t> b;
    b.reserve(std::size_t(HeaderBytes(f)));
    Put32(b, MakeFourCC('R', 'I', 'F', 'F'));
    Put32(b, DWORD(fileBytes - 8));
    Put32(b, MakeFourCC('A', 'V', 'I', ' '));
    Put32(b, MakeFourCC('L', 'I', 'S', 'T'));
    Put32(b, DWORD(HdrlBytes(f)));
    Put32(b, MakeFourCC('h', 'd', 'r', 'l'));

    Put32(b, MakeFourCC('a', 'v', 'i', 'h'));
    Put32(b, 56);
    Put32(b, DWORD(std::uint64_t{1000000} * s.dwScale / s.dwRate));   // microseconds per frame
    Put32(b, DWORD(std::uint64_t{f.largestChunk} * s.dwRate / s.dwScale));  // bytes per second
    Put32(b, 0);  // padding granularity
    Put32(b, AVIF_HASINDEX);
    Put32(b, f.length);
    Put32(b, 0);  // initial frames
    Put32(b, 1);  // streams
    Put32(b, suggested);
    Put32(b, width);
    Put32(b, height);
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);

    Put32(b, MakeFourCC('L', 'I', 'S', 'T'));
    Put32(b, DWORD(StrlBytes(f)));
    Put32(b, MakeFourCC('s', 't', 'r', 'l'));
    Put32(b, MakeFourCC('s', 't', 'r', 'h'));
    Put32(b, 56);
    Put32(b, s.fccType);
    Put32(b, f.handler);
    Put32(b, s.dwFlags);
    Put16(b, s.wPriority);
    Put16(b, s.wLanguage);
    Put32(b, s.dwInitialFrames);
    Put32(b, s.dwScale);
    Put32(b, s.dwRate);
    Put32(b, s.dwStart);
    Put32(b, f.length);
    Put32(b, suggested);
    Put32(b, s.dwQuality);
    Put32(b, s.dwSampleSize);
    Put16(b, std::uint32_t(s.rcFrame.left) & 0xFFFF);
    Put16(b, std::uint32_t(s.rcFrame.top) & 0xFFFF);
    Put16(b, std::uint32_t(s.rcFrame.right) & 0xFFFF);
    Put16(b, std::uint32_t(s.rcFrame.bottom) & 0xFFFF);
    Put32(b, MakeFourCC('s', 't', 'r', 'f'));
    Put32(b, DWORD(f.format.size()));
    b.insert(b.end(), f.format.begin(), f.format.end());
    if (f.format.size() & 1)
        b.push_back(0);

    Put32(b, MakeFourCC('L', 'I', 'S', 'T'));
    Put32(b, DWORD(f.end - f.moviList - 8));
    Put32(b, MakeFourCC('m', 'o', 'v', 'i'));
    return b;
}

bool WriteHeaders(AviFileObject& f, std::uint64_t fileBytes)
{
    std::vector<std::uint8_t> h = Headers(f, fileBytes);
    iovec part{h.data(), h.size()};
    return f.out->WriteAt(0, {&part, 1});
}

// The index after the last sample and the headers for the samples
// written; what lay beyond the last sample is cut off.
bool WriteIndexAndHeaders(AviFileObject& f)
{
    std::vector<std::uint8_t> idx;
    idx.reserve(8 + 16 * f.index.size());
    Put32(idx, MakeFourCC('i', 'd', 'x', '1'));
    Put32(idx, DWORD(16 * f.index.size()));
    for (const IndexEntry& e : f.index) {
        Put32(idx, kVideoChunk);
        Put32(idx, e.flags);
        Put32(idx, e.offset);
        Put32(idx, e.size);
    }
    const std::uint64_t fileBytes = f.end + idx.size();
    if (::ftruncate(f.out->Fd(), off_t(f.end)) != 0)
        return false;
    iovec part{idx.data(), idx.size()};
    return f.out->WriteAt(f.end, {&part, 1}) && WriteHeaders(f, fileBytes);
}

// The file complete under its name, or no file at all. False, with errno
// saying why, when a file that had its format could not be put in place.
bool Complete(AviFileObject& f)
{
    if (!f.hasStream || f.format.empty() || f.out->Fd() < 0) {
        f.out->Abandon();
        return true;
    }
    if (!WriteIndexAndHeaders(f)) {
        const int error = f.out->SystemError() != 0 ? f.out->SystemError() : errno;
        f.out->Abandon();
        errno = error;
        return false;
    }
    return f.out->Commit();
}

// Drops one reference; the last completes the file. False, with errno
// saying why, when that completion failed.
bool DropFileRef(AviFileObject* f)
{
    if (--f->refs > 0)
        return true;
    Handles().erase(f);
    const bool complete = Complete(*f);
    const int error = errno;
    --gFiles;
    delete f;
    errno = error;
    return complete;
}

// The stream that owns the samples: a compressed stream passes through.
AviStreamObject* RawOf(AviStreamObject* s)
{
    while (s && s->source)
        s = s->source;
    return s;
}

// Drops one reference to the stream, and with its last the stream's own
// reference to its source or its file. `complete` turns false when that
// ended a file that could not be completed (errno says why).
ULONG DropStreamRef(AviStreamObject* s, bool& complete)
{
    if (--s->refs > 0)
        return ULONG(s->refs);
    Handles().erase(s);
    --gStreams;
    if (s->source)
        DropStreamRef(s->source, complete);
    if (s->file && !DropFileRef(s->file))
        complete = false;
    delete s;
    return 0;
}

// errno as the caller had it when the call succeeds; the system's reason
// when it fails for one.
class ErrnoResult {
public:
    ErrnoResult() : saved_(errno) {}
    ~ErrnoResult() { errno = failure_ != 0 ? failure_ : saved_; }
    ErrnoResult(const ErrnoResult&) = delete;
    ErrnoResult& operator=(const ErrnoResult&) = delete;
    void Failed(int error) { failure_ = error != 0 ? error : EIO; }

private:
    int saved_;
    int failure_ = 0;
};

}  // namespace

DWORD VideoForWindowsVersion()
{
    return 0x010A0000u;
}

void AVIFileInit()
{
    std::lock_guard lock(Lock());
    ++gInit;
}

void AVIFileExit()
{
    std::lock_guard lock(Lock());
    if (gInit > 0)
        --gInit;
}

HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR fileName, UINT mode, CLSID* handler)
{
    if (file == nullptr)
        return AVIERR_BADPARAM;
    *file = nullptr;
    ErrnoResult reason;
    std::lock_guard lock(Lock());
    // Without AVIFileInit the library is not in use: nothing opens.
    if (gInit == 0)
        return AVIERR_UNSUPPORTED;
    if (handler != nullptr || (mode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE))
        return AVIERR_UNSUPPORTED;
    if (fileName == nullptr || *fileName == '\0')
        return AVIERR_FILEOPEN;
    auto f = std::make_unique<AviFileObject>();
    f->out = std::make_unique<AtomicFile>(fileName);
    if (!f->out->Create()) {
        reason.Failed(f->out->SystemError());
        return AVIERR_FILEOPEN;
    }
    *file = f.release();
    Handles().insert(*file);
    ++gFiles;
    return AVIERR_OK;
}

ULONG AVIFileRelease(PAVIFILE file)
{
    ErrnoResult reason;
    std::lock_guard lock(Lock());
    if (!Known(file))
        return 0;
    const int left = file->refs - 1;
    if (!DropFileRef(file))
        reason.Failed(errno);
    return ULONG(left);
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info)
{
    if (stream == nullptr)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    std::lock_guard lock(Lock());
    if (!Known(file))
        return AVIERR_BADHANDLE;
    if (info == nullptr || info->dwRate == 0 || info->dwScale == 0)
        return AVIERR_BADPARAM;
    if (info->fccType != streamtypeVIDEO || file->hasStream)
        return AVIERR_UNSUPPORTED;
    file->hasStream = true;
    file->info = *info;
    file->handler = info->fccHandler;
    auto* s = new AviStreamObject;
    s->file = file;
    ++file->refs;
    Handles().insert(s);
    ++gStreams;
    *stream = s;
    return AVIERR_OK;
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, AVICOMPRESSOPTIONS* options,
                                CLSID* handler)
{
    (void)handler;
    if (compressed == nullptr)
        return AVIERR_BADPARAM;
    *compressed = nullptr;
    std::lock_guard lock(Lock());
    if (!Known(source))
        return AVIERR_BADHANDLE;
    if (options == nullptr)
        return AVIERR_BADPARAM;
    if (options->fccType != streamtypeVIDEO || options->fccHandler != kDibHandler)
        return AVIERR_NOCOMPRESSOR;
    AviStreamObject* raw = RawOf(source);
    if (raw->file->length > 0)
        return AVIERR_UNSUPPORTED;
    raw->file->handler = kDibHandler;
    auto* s = new AviStreamObject;
    s->source = source;
    ++source->refs;
    Handles().insert(s);
    ++gStreams;
    *compressed = s;
    return AVIERR_OK;
}

LONG AVISaveOptionsFree(int count, AVICOMPRESSOPTIONS** options)
{
    (void)count;
    (void)options;
    return 0;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, void* format, LONG formatSize)
{
    std::lock_guard lock(Lock());
    if (!Known(stream))
        return AVIERR_BADHANDLE;
    AviFileObject& f = *RawOf(stream)->file;
    if (position != 0 || f.length > 0)
        return AVIERR_UNSUPPORTED;
    if (format == nullptr || formatSize < LONG(sizeof(BITMAPINFOHEADER)))
        return AVIERR_BADFORMAT;
    BITMAPINFOHEADER bih{};
    std::memcpy(&bih, format, sizeof bih);
    if (bih.biSize < sizeof bih || bih.biClrUsed > 256 ||
        std::uint64_t(formatSize) < std::uint64_t{bih.biSize} + 4 * std::uint64_t{bih.biClrUsed})
        return AVIERR_BADFORMAT;
    if (f.failed)
        return AVIERR_FILEWRITE;
    ErrnoResult reason;
    const auto* bytes = static_cast<const std::uint8_t*>(format);
    f.format.assign(bytes, bytes + formatSize);
    f.end = HeaderBytes(f);
    f.moviList = f.end - 12;
    // The file has its final layout from here on; a frame never moves.
    if (!WriteHeaders(f, f.end + 8)) {
        f.failed = true;
        reason.Failed(f.out->SystemError());
        return AVIERR_FILEWRITE;
    }
    return AVIERR_OK;
}

namespace {

// Appends one chunk of `samples` samples whose bytes are the `count` parts
// (`size` bytes in all), as AVIStreamWrite describes.
HRESULT WriteSample(PAVISTREAM stream, LONG start, LONG samples, const iovec* parts, std::size_t count,
                    std::uint64_t size, DWORD flags, LONG* samplesWritten, LONG* bytesWritten)
{
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    ErrnoResult reason;
    std::lock_guard lock(Lock());
    if (!Known(stream))
        return AVIERR_BADHANDLE;
    AviFileObject& f = *RawOf(stream)->file;
    if (f.format.empty())
        return AVIERR_BADFORMAT;
    if (samples < 1 || size > 0x7FFFFFFFu || start < 0 || DWORD(start) != f.length)
        return AVIERR_BADPARAM;
    for (std::size_t i = 0; i < count; ++i)
        if (parts[i].iov_len > 0 && parts[i].iov_base == nullptr)
            return AVIERR_BADPARAM;
    if ((flags & ~DWORD(AVIIF_KEYFRAME)) != 0)
        return AVIERR_BADFLAGS;
    if (f.failed)
        return AVIERR_FILEWRITE;

    const std::uint64_t newEnd = f.end + 8 + Even(size);
    const std::uint64_t completeBytes = newEnd + 8 + 16 * (f.index.size() + 1);
    if (completeBytes > gSizeLimit.load())
        return AVIERR_FILEFULL;

    std::uint8_t chunk[8];
    Store32(chunk, kVideoChunk);
    Store32(chunk + 4, DWORD(size));
    static std::uint8_t pad = 0;  // chunks start on even offsets
    f.parts.clear();
    f.parts.push_back(iovec{chunk, sizeof chunk});
    f.parts.insert(f.parts.end(), parts, parts + count);
    if (size & 1)
        f.parts.push_back(iovec{&pad, 1});
    if (!f.out->WriteAt(f.end, f.parts)) {
        // What the disk took of this sample goes; the file keeps the samples before it.
        f.failed = true;
        reason.Failed(f.out->SystemError());
        ::ftruncate(f.out->Fd(), off_t(f.end));
        return AVIERR_FILEWRITE;
    }
    f.index.push_back(IndexEntry{flags & AVIIF_KEYFRAME, DWORD(f.end - (f.moviList + 8)), DWORD(size)});
    f.end = newEnd;
    f.length += DWORD(samples);
    f.largestChunk = std::max(f.largestChunk, DWORD(size));
    if (samplesWritten)
        *samplesWritten = samples;
    if (bytesWritten)
        *bytesWritten = LONG(size);
    return AVIERR_OK;
}

}  // namespace

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten)
{
    if (bufferSize < 0 || (bufferSize > 0 && buffer == nullptr)) {
        if (samplesWritten)
            *samplesWritten = 0;
        if (bytesWritten)
            *bytesWritten = 0;
        return AVIERR_BADPARAM;
    }
    const iovec part{buffer, std::size_t(bufferSize)};
    return WriteSample(stream, start, samples, &part, bufferSize > 0 ? 1 : 0, std::uint64_t(bufferSize), flags,
                       samplesWritten, bytesWritten);
}

HRESULT AVIStreamWriteParts(PAVISTREAM stream, LONG start, LONG samples, const iovec* parts, int count, DWORD flags,
                            LONG* samplesWritten, LONG* bytesWritten)
{
    std::uint64_t size = 0;
    if (count < 0 || (count > 0 && parts == nullptr)) {
        if (samplesWritten)
            *samplesWritten = 0;
        if (bytesWritten)
            *bytesWritten = 0;
        return AVIERR_BADPARAM;
    }
    for (int i = 0; i < count; ++i)
        size += parts[i].iov_len;
    return WriteSample(stream, start, samples, parts, std::size_t(count), size, flags, samplesWritten,
                       bytesWritten);
}

ULONG AVIStreamRelease(PAVISTREAM stream)
{
    ErrnoResult reason;
    std::lock_guard lock(Lock());
    if (!Known(stream))
        return 0;
    bool complete = true;
    const ULONG left = DropStreamRef(stream, complete);
    if (!complete)
        reason.Failed(errno);
    return left;
}

namespace vfwsim {

void SetFileSizeLimit(std::uint64_t bytes)
{
    gSizeLimit.store(std::min<std::uint64_t>(bytes, kAvi10Limit));
}

std::uint64_t FileSizeLimit()
{
    return gSizeLimit.load();
}

void Reset()
{
    std::lock_guard lock(Lock());
    gSizeLimit.store(kAvi10Limit);
    gInit = 0;
}

int OpenFiles()
{
    std::lock_guard lock(Lock());
    return gFiles;
}

int OpenStreams()
{
    std::lock_guard lock(Lock());
    return gStreams;
}

int InitCount()
{
    std::lock_guard lock(Lock());
    return gInit;
}

}  // namespace vfwsim
