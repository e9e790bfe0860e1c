#include "platform/avifile/Vfw.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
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
    std::unique_ptr<AtomicFile> owned;  // the writer's own file; none for a leftover being completed
    AtomicFile* out = nullptr;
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
std::uint32_t Load32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint16_t Load16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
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
    const DWORD width = DWORD(s.rcFrame.right > s.rcFrame.left ? s.rcFrame.right - s.rcFrame.left : bih.biWidth);
    const DWORD height = DWORD(s.rcFrame.bottom > s.rcFrame.top ? s.rcFrame.bottom - s.rcFrame.top
                                                               : (bih.biHeight < 0 ? -bih.biHeight : bih.biHeight));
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
    f->owned = std::make_unique<AtomicFile>(fileName);
    f->out = f->owned.get();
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

// ---------------------------------------------------------------------------
// Completing a leftover

namespace {

// All `count` bytes at `offset`, or false.
bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t count)
{
    auto* p = static_cast<std::uint8_t*>(out);
    while (count > 0) {
        const ssize_t n = ::pread(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += std::uint64_t(n);
        count -= std::size_t(n);
    }
    return true;
}

// The stream's information and format from the headers that the format
// setting wrote (their layout is Headers' own), and where the 'movi' list
// begins. False when they are not such headers.
bool ReadLeftoverHeaders(int fd, AviFileObject& f)
{
    // RIFF, hdrl, avih, strl and strh up to the 'strf' chunk's header.
    constexpr std::size_t kFixed = 172;
    std::uint8_t h[kFixed];
    if (!ReadAt(fd, 0, h, kFixed))
        return false;
    auto is = [&](std::size_t at, char a, char b, char c, char d) { return Load32(h + at) == MakeFourCC(a, b, c, d); };
    if (!is(0, 'R', 'I', 'F', 'F') || !is(8, 'A', 'V', 'I', ' ') || !is(12, 'L', 'I', 'S', 'T') ||
        !is(20, 'h', 'd', 'r', 'l') || !is(24, 'a', 'v', 'i', 'h') || Load32(h + 28) != 56 ||
        !is(88, 'L', 'I', 'S', 'T') || !is(96, 's', 't', 'r', 'l') || !is(100, 's', 't', 'r', 'h') ||
        Load32(h + 104) != 56 || !is(164, 's', 't', 'r', 'f'))
        return false;
    AVISTREAMINFOA& i = f.info;
    i.fccType = Load32(h + 108);
    f.handler = i.fccHandler = Load32(h + 112);
    i.dwFlags = Load32(h + 116);
    i.wPriority = Load16(h + 120);
    i.wLanguage = Load16(h + 122);
    i.dwInitialFrames = Load32(h + 124);
    i.dwScale = Load32(h + 128);
    i.dwRate = Load32(h + 132);
    i.dwStart = Load32(h + 136);
    i.dwSuggestedBufferSize = Load32(h + 144);
    i.dwQuality = Load32(h + 148);
    i.dwSampleSize = Load32(h + 152);
    i.rcFrame.left = std::int16_t(Load16(h + 156));
    i.rcFrame.top = std::int16_t(Load16(h + 158));
    i.rcFrame.right = std::int16_t(Load16(h + 160));
    i.rcFrame.bottom = std::int16_t(Load16(h + 162));
    const std::uint32_t formatSize = Load32(h + 168);
    if (i.fccType != streamtypeVIDEO || i.dwScale == 0 || i.dwRate == 0 || formatSize < sizeof(BITMAPINFOHEADER) ||
        formatSize > 40 + 4 * 256 + 4096)
        return false;
    f.format.resize(formatSize);
    if (!ReadAt(fd, kFixed, f.format.data(), formatSize))
        return false;
    BITMAPINFOHEADER bih{};
    std::memcpy(&bih, f.format.data(), sizeof bih);
    if (bih.biSize < sizeof bih || bih.biClrUsed > 256 ||
        std::uint64_t{formatSize} < std::uint64_t{bih.biSize} + 4 * std::uint64_t{bih.biClrUsed})
        return false;
    f.hasStream = true;
    if (Load32(h + 16) != HdrlBytes(f) || Load32(h + 92) != StrlBytes(f))
        return false;
    f.end = HeaderBytes(f);
    f.moviList = f.end - 12;
    std::uint8_t movi[12];
    return ReadAt(fd, f.moviList, movi, sizeof movi) && Load32(movi) == MakeFourCC('L', 'I', 'S', 'T') &&
           Load32(movi + 8) == MakeFourCC('m', 'o', 'v', 'i');
}

// Every whole sample chunk from the start of the 'movi' list up to the first
// that is cut short or is not one (a complete file's index).
void IndexLeftoverSamples(int fd, AviFileObject& f)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return;
    const std::uint64_t fileBytes = std::uint64_t(info.st_size);
    std::uint8_t head[8];
    while (f.end + 8 <= fileBytes && ReadAt(fd, f.end, head, sizeof head) && Load32(head) == kVideoChunk) {
        const std::uint32_t size = Load32(head + 4);
        const std::uint64_t next = f.end + 8 + Even(size);
        if (next > fileBytes || next + 8 + 16 * (f.index.size() + 1) > kAvi10Limit)
            break;
        f.index.push_back(IndexEntry{AVIIF_KEYFRAME, DWORD(f.end - (f.moviList + 8)), size});
        f.end = next;
        ++f.length;
        f.largestChunk = std::max(f.largestChunk, DWORD(size));
    }
}

}  // namespace

HRESULT AVIFileRecover(AtomicFile& leftover, LONG* samples)
{
    if (samples)
        *samples = 0;
    ErrnoResult reason;
    AviFileObject f;
    f.out = &leftover;
    const int fd = leftover.Fd();
    if (fd < 0 || !ReadLeftoverHeaders(fd, f))
        return AVIERR_BADFORMAT;
    IndexLeftoverSamples(fd, f);
    if (f.length == 0)
        return AVIERR_BADFORMAT;
    if (!WriteIndexAndHeaders(f) || !leftover.CommitWithoutReplacing()) {
        reason.Failed(leftover.SystemError() != 0 ? leftover.SystemError() : errno);
        return AVIERR_FILEWRITE;
    }
    if (samples)
        *samples = LONG(f.length);
    return AVIERR_OK;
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
