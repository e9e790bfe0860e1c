#include "output/AviRecovery.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "output/AtomicFile.h"

namespace {

constexpr std::uint64_t kAvi10Limit = 0x7FFFFFFFu;  // readers take the sizes as signed 32-bit
constexpr std::uint32_t kRate = 8;
constexpr std::uint32_t kFormatBytes = 40 + 4 * 256;  // the frame header and its grey table
constexpr std::uint32_t kStrlBytes = 4 + (8 + 56) + 8 + kFormatBytes;
constexpr std::uint32_t kHdrlBytes = 4 + (8 + 56) + 8 + kStrlBytes;
static_assert(12 + 8 + kHdrlBytes + 12 == kStationAviHeaderBytes);
// Where the fields that follow from the frame size and count lie.
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kBytesPerSecondAt = 36;
constexpr std::size_t kTotalFramesAt = 48;
constexpr std::size_t kSuggestedAt = 60;
constexpr std::size_t kWidthAt = 64;
constexpr std::size_t kHeightAt = 68;
// Small frames are read in blocks of this size (with their data), large
// ones by their chunk headers alone.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::uint64_t kDenseStride = kBlockBytes / 16;
// Index entries written at a time.
constexpr std::size_t kIndexBatch = 4096;

constexpr std::uint32_t FourCC(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

void Store16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Store32(std::uint8_t* p, std::uint32_t v)
{
    Store16(p, v & 0xFFFF);
    Store16(p + 2, v >> 16);
}
std::uint32_t Load32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The fields of the headers, by where they begin: what a difference is
// called in the log.
struct Field {
    std::size_t at;
    const char* name;
};
constexpr Field kFields[] = {
    {0, "RIFF tag"}, {4, "RIFF size"}, {8, "RIFF type"}, {12, "hdrl list"}, {24, "avih tag"},
    {28, "avih size"}, {32, "microseconds per frame"}, {36, "bytes per second"}, {40, "padding"},
    {44, "file flags"}, {48, "frame count"}, {52, "initial frames"}, {56, "stream count"},
    {60, "buffer size"}, {64, "frame width"}, {68, "frame height"}, {72, "reserved"}, {88, "strl list"},
    {100, "strh tag"}, {104, "strh size"}, {108, "stream type"}, {112, "handler"}, {116, "stream flags"},
    {120, "priority"}, {122, "language"}, {124, "initial frames"}, {128, "scale"}, {132, "rate"},
    {136, "start"}, {140, "stream length"}, {144, "buffer size"}, {148, "quality"}, {152, "sample size"},
    {156, "frame rectangle"}, {164, "strf tag"}, {168, "format size"}, {172, "biSize"}, {176, "biWidth"},
    {180, "biHeight"}, {184, "biPlanes"}, {186, "biBitCount"}, {188, "biCompression"}, {192, "biSizeImage"},
    {196, "biXPelsPerMeter"}, {200, "biYPelsPerMeter"}, {204, "biClrUsed"}, {208, "biClrImportant"},
    {212, "colour table"}, {1236, "movi list"}, {1240, "movi size"}, {1244, "movi type"}};

const char* FieldAt(std::size_t at)
{
    const char* name = kFields[0].name;
    for (const Field& f : kFields)
        if (f.at <= at)
            name = f.name;
    return name;
}

constexpr std::uint32_t kChunkTag = FourCC("00db");
constexpr std::uint32_t kIndexTag = FourCC("idx1");

// The most frames an AVI 1.0 file of this stride takes with its index, as
// the writer counts them.
std::uint64_t MostFrames(std::uint64_t stride)
{
    return (kAvi10Limit - kStationAviHeaderBytes - 8) / (stride + 16);
}

// Reads of the leftover within its size: every byte asked for, or a
// failure with its reason.
class Reader {
public:
    Reader(int fd, std::uint64_t fileBytes, const AviLeftoverRead& read)
        : fd_(fd), fileBytes_(fileBytes), read_(read)
    {
    }

    bool ReadAll(std::uint64_t offset, std::uint8_t* into, std::size_t count)
    {
        while (count > 0) {
            const ssize_t n = read_(fd_, into, count, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error_ = errno != 0 ? errno : EIO;
                return false;
            }
            if (n == 0) {
                // Within the size the file had: it was cut while read.
                detail_ = "it got shorter while it was read";
                return false;
            }
            const std::size_t got = std::min<std::size_t>(std::size_t(n), count);
            into += got;
            offset += got;
            count -= got;
        }
        return true;
    }

    // `count` (at most 8) bytes at `offset`: through a block of the file
    // when the chunks lie close together, else on their own.
    bool ReadSmall(std::uint64_t offset, std::uint8_t* into, std::size_t count, bool dense)
    {
        if (!dense)
            return ReadAll(offset, into, count);
        if (offset < blockStart_ || offset + count > blockStart_ + block_.size()) {
            block_.resize(std::size_t(std::min<std::uint64_t>(kBlockBytes, fileBytes_ - offset)));
            blockStart_ = offset;
            if (!ReadAll(offset, block_.data(), block_.size())) {
                block_.clear();
                return false;
            }
        }
        std::memcpy(into, block_.data() + (offset - blockStart_), count);
        return true;
    }

    int Error() const { return error_; }
    const std::string& Detail() const { return detail_; }

private:
    int fd_;
    std::uint64_t fileBytes_;
    const AviLeftoverRead& read_;
    std::vector<std::uint8_t> block_;
    std::uint64_t blockStart_ = 0;
    int error_ = 0;
    std::string detail_;
};

AviLeftover Unreadable(AviLeftover found, const Reader& reader)
{
    found.state = AviLeftover::State::Unreadable;
    found.error = reader.Error();
    found.detail = reader.Detail();
    return found;
}

AviLeftover NotOurs(AviLeftover found, std::string detail)
{
    found.state = AviLeftover::State::NotOurs;
    found.detail = std::move(detail);
    return found;
}

bool Zeros(const std::uint8_t* p, std::size_t count)
{
    return std::all_of(p, p + count, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

ssize_t PlainAviLeftoverRead(int fd, void* into, std::size_t count, std::uint64_t offset)
{
    return ::pread(fd, into, count, off_t(offset));
}

std::string AviLeftover::Reason() const
{
    return error != 0 ? std::string(std::strerror(error)) : detail;
}

std::uint64_t StationAviFrameBytes(std::uint32_t width, std::uint32_t height)
{
    return (std::uint64_t{8} * width + 31) / 32 * 4 * height;
}

std::array<std::uint8_t, kStationAviHeaderBytes> StationAviHeader(std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t frames)
{
    const std::uint64_t image = StationAviFrameBytes(width, height);
    const std::uint64_t stride = 8 + image;
    const std::uint64_t movi = 4 + stride * frames;
    const std::uint64_t file = kStationAviHeaderBytes + stride * frames + 8 + 16 * std::uint64_t{frames};
    std::array<std::uint8_t, kStationAviHeaderBytes> h{};
    std::uint8_t* p = h.data();
    auto put = [&](std::uint32_t v) {
        Store32(p, v);
        p += 4;
    };
    auto put16 = [&](std::uint32_t v) {
        Store16(p, v);
        p += 2;
    };
    put(FourCC("RIFF"));
    put(std::uint32_t(file - 8));
    put(FourCC("AVI "));
    put(FourCC("LIST"));
    put(kHdrlBytes);
    put(FourCC("hdrl"));
    put(FourCC("avih"));
    put(56);
    put(1000000 / kRate);
    put(frames > 0 ? std::uint32_t(image * kRate) : 0);  // from the largest chunk, as 32 bits
    put(0);                                             // padding granularity
    put(0x10);                                          // AVIF_HASINDEX
    put(frames);
    put(0);  // initial frames
    put(1);  // streams
    put(std::uint32_t(image));
    put(width);
    put(height);
    p += 16;  // reserved
    put(FourCC("LIST"));
    put(kStrlBytes);
    put(FourCC("strl"));
    put(FourCC("strh"));
    put(56);
    put(FourCC("vids"));
    put(FourCC("DIB "));
    put(0);  // flags
    put16(0);  // priority
    put16(0);  // language
    put(0);  // initial frames
    put(1);  // scale
    put(kRate);
    put(0);  // start
    put(frames);
    put(std::uint32_t(image));
    put(0);  // quality
    put(0);  // sample size
    put16(0);
    put16(0);
    put16(width & 0xFFFF);
    put16(height & 0xFFFF);
    put(FourCC("strf"));
    put(kFormatBytes);
    put(40);
    put(width);
    put(height);
    put16(1);  // planes
    put16(8);  // bits per pixel
    put(0);    // BI_RGB
    put(std::uint32_t(image));
    put(0);
    put(0);
    put(256);  // colours used: the grey table
    put(0);
    for (std::uint32_t i = 0; i < 256; ++i)
        put(i * 0x010101u);
    put(FourCC("LIST"));
    put(std::uint32_t(movi));
    put(FourCC("movi"));
    return h;
}

AviLeftover ScanAviLeftover(int fd, std::uint64_t fileBytes, const AviLeftoverRead& read)
{
    AviLeftover found;
    Reader reader(fd, fileBytes, read);
    std::uint8_t h[kStationAviHeaderBytes];
    const std::size_t n = std::size_t(std::min<std::uint64_t>(fileBytes, kStationAviHeaderBytes));
    if (!reader.ReadAll(0, h, n))
        return Unreadable(found, reader);

    // A video begins "RIFF" <size> "AVI "; anything else is no recording
    // (as far as can be known, half of a save's file).
    static const std::uint8_t kRiff[] = {'R', 'I', 'F', 'F'};
    static const std::uint8_t kAvi[] = {'A', 'V', 'I', ' '};
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i)
        if (h[i] != kRiff[i])
            return found;
    for (std::size_t i = 8; i < std::min<std::size_t>(n, 12); ++i)
        if (h[i] != kAvi[i - 8])
            return found;
    found.video = n > 0;
    if (n == 0)
        return found;
    if (fileBytes > kAvi10Limit)
        return NotOurs(found, "larger than an AVI file");

    // The frame size and count the headers give, where they reach; every
    // field is then compared with what the writer puts there for them.
    const bool sized = n >= kHeightAt + 4;
    const bool counted = n >= kTotalFramesAt + 4;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t frames = 0;
    if (sized) {
        width = Load32(h + kWidthAt);
        height = Load32(h + kHeightAt);
        // As the frame header holds them: signed, and positive for rows
        // that run bottom-up.
        if (width == 0 || width > 0x7FFFFFFFu)
            return NotOurs(found, "frame width " + std::to_string(std::int32_t(width)));
        if (height == 0 || height > 0x7FFFFFFFu)
            return NotOurs(found, "frame height " + std::to_string(std::int32_t(height)));
        if (StationAviFrameBytes(width, height) > kAvi10Limit)
            return NotOurs(found, "frame size " + std::to_string(width) + " x " + std::to_string(height));
    }
    if (counted) {
        frames = Load32(h + kTotalFramesAt);
        if (frames > MostFrames(8 + StationAviFrameBytes(width, height)))
            return NotOurs(found, "frame count " + std::to_string(frames));
    }
    const auto expected = StationAviHeader(width, height, frames);
    const auto within = [](std::size_t i, std::size_t at, std::size_t bytes) { return i >= at && i < at + bytes; };
    for (std::size_t i = 0; i < n; ++i) {
        // A file cut before the frame size or count has the fields that
        // follow from them only in part: those are not compared.
        const bool unknown = ((!counted || !sized) && (within(i, kRiffSizeAt, 4) || within(i, kBytesPerSecondAt, 4))) ||
                             (!sized && (within(i, kSuggestedAt, 4) || within(i, kWidthAt, 8)));
        if (!unknown && h[i] != expected[i])
            return NotOurs(found, std::string(FieldAt(i)) + " at byte " + std::to_string(i));
    }
    found.width = width;
    found.height = height;
    if (n < kStationAviHeaderBytes)
        return found;  // cut inside its headers: no frame

    // The frame chunks, one after the other from the end of the headers.
    const std::uint64_t image = StationAviFrameBytes(width, height);
    const std::uint64_t stride = 8 + image;
    const bool dense = stride <= kDenseStride;
    std::uint8_t chunk[8];
    Store32(chunk, kChunkTag);
    Store32(chunk + 4, std::uint32_t(image));
    const std::uint64_t slots = std::min((fileBytes - kStationAviHeaderBytes) / stride, MostFrames(stride));
    std::uint64_t whole = 0;
    std::uint8_t head[8];
    for (; whole < slots; ++whole) {
        if (!reader.ReadSmall(kStationAviHeaderBytes + whole * stride, head, 8, dense))
            return Unreadable(found, reader);
        if (std::memcmp(head, chunk, 8) != 0)
            break;
    }

    // What follows the whole frames: nothing, a frame cut short, a
    // completed file's index, or the zeros of a cut power.
    const std::uint64_t end = kStationAviHeaderBytes + whole * stride;
    const std::uint64_t rest = fileBytes - end;
    if (rest > 0) {
        const std::size_t m = std::size_t(std::min<std::uint64_t>(rest, 8));
        if (!reader.ReadSmall(end, head, m, dense))
            return Unreadable(found, reader);
        std::uint8_t index[8];
        Store32(index, kIndexTag);
        Store32(index + 4, std::uint32_t(16 * whole));
        const bool cutFrame = rest < stride && std::memcmp(head, chunk, m) == 0;
        const bool indexed = std::memcmp(head, index, m) == 0 && rest <= 8 + 16 * whole;
        if (!cutFrame && !indexed && !Zeros(head, m)) {
            if (std::memcmp(head, chunk, m) == 0)
                return NotOurs(found, "more frames than an AVI file holds");
            return NotOurs(found, "chunk at byte " + std::to_string(end));
        }
    }
    if (frames != 0 && frames != whole)
        return NotOurs(found, "frame count " + std::to_string(frames) + " with " + std::to_string(whole) +
                                  " frames in the file");
    found.frames = std::uint32_t(whole);
    if (whole > 0)
        found.state = AviLeftover::State::Frames;
    return found;
}

AviLeftover RecoverAviLeftover(AtomicFile& leftover, const AviLeftoverRead& read)
{
    AviLeftover found;
    const int fd = leftover.Fd();
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        found.state = AviLeftover::State::Unreadable;
        found.error = fd < 0 ? EBADF : errno;
        return found;
    }
    found = ScanAviLeftover(fd, std::uint64_t(info.st_size), read ? read : AviLeftoverRead(PlainAviLeftoverRead));
    if (found.state != AviLeftover::State::Frames)
        return found;

    const auto fail = [&](int error) {
        found.state = AviLeftover::State::NotCompleted;
        found.error = error != 0 ? error : EIO;
        return found;
    };
    // The index after the last whole frame, made and written a block at a
    // time; what lay beyond that frame goes.
    const std::uint64_t image = StationAviFrameBytes(found.width, found.height);
    const std::uint64_t stride = 8 + image;
    const std::uint64_t end = kStationAviHeaderBytes + stride * found.frames;
    if (::ftruncate(fd, off_t(end)) != 0)
        return fail(errno);
    std::uint8_t tag[8];
    Store32(tag, kIndexTag);
    Store32(tag + 4, 16 * found.frames);
    iovec part{tag, sizeof tag};
    if (!leftover.WriteAt(end, {&part, 1}))
        return fail(leftover.SystemError());
    std::vector<std::uint8_t> batch(16 * std::min<std::size_t>(kIndexBatch, found.frames));
    std::uint64_t at = end + 8;
    for (std::uint32_t first = 0; first < found.frames;) {
        const std::uint32_t count = std::min<std::uint32_t>(kIndexBatch, found.frames - first);
        for (std::uint32_t k = 0; k < count; ++k) {
            std::uint8_t* e = batch.data() + 16 * std::size_t{k};
            Store32(e, kChunkTag);
            Store32(e + 4, 0x10);  // key frame
            Store32(e + 8, std::uint32_t(4 + stride * (first + k)));  // from the 'movi' tag
            Store32(e + 12, std::uint32_t(image));
        }
        iovec entries{batch.data(), 16 * std::size_t{count}};
        if (!leftover.WriteAt(at, {&entries, 1}))
            return fail(leftover.SystemError());
        at += 16 * std::uint64_t{count};
        first += count;
    }
    auto header = StationAviHeader(found.width, found.height, found.frames);
    iovec headers{header.data(), header.size()};
    if (!leftover.WriteAt(0, {&headers, 1}) || !leftover.CommitWithoutReplacing())
        return fail(leftover.SystemError());
    found.state = AviLeftover::State::Recovered;
    return found;
}
