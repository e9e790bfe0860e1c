/*
 * Reads an AVI file's bytes and checks their structure without using the station's writer. Read
 * loads the file, Walk turns the bytes into a tree of chunks, and Find picks out hdrl, avih, strl,
 * strh, strf, movi and idx1 to fill one AviFile. Each problem found is added to errors. Read
 * returns at once when a needed part is missing, which leaves every later field at zero. The index
 * entries are then checked against the chunks they name, and FrameBytes and TopDownFrame use the
 * same offsets, counted from moviTag, to hand back a frame.
 */
#pragma once
// An AVI file read back independently of the station's writer: the RIFF
// chunk tree walked from the bytes, the headers of a single video stream,
// the index and the frames as the index points at them. Every size and
// offset is checked against the file; what does not hold lands in `errors`.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FileBytes.h"

namespace riff {

// The size field excludes the 8-byte header and any pad byte; for RIFF and LIST it includes the
// 4-byte type.
struct Chunk {
    std::string id;        // "RIFF", "LIST", "avih", "00db", ...
    std::string listType;  // RIFF and LIST: "AVI ", "hdrl", "movi", ...
    std::uint64_t offset = 0;  // of the chunk's id
    std::uint32_t size = 0;    // the size field
    std::vector<Chunk> children;
    std::uint64_t DataOffset() const { return offset + 8; }
};

// One idx1 entry as stored; its offset counts from moviTag, where the chunk's id is expected.
struct IndexEntry {
    std::string id;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct AviFile {
    std::vector<std::uint8_t> bytes;
    Chunk root;
    std::vector<std::string> errors;

    // avih
    std::uint32_t microSecPerFrame = 0, maxBytesPerSec = 0, flags = 0, totalFrames = 0, streams = 0,
                  suggestedBufferSize = 0, width = 0, height = 0;
    // strh
    std::string fccType, fccHandler;
    std::uint32_t scale = 0, rate = 0, start = 0, length = 0, streamBufferSize = 0, sampleSize = 0;
    std::int16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    // strf
    std::uint32_t formatSize = 0, biSize = 0, biCompression = 0, biSizeImage = 0, biClrUsed = 0;
    std::int32_t biWidth = 0, biHeight = 0;
    std::uint16_t biPlanes = 0, biBitCount = 0;
    std::vector<std::uint32_t> colours;  // the table as stored: 0x00RRGGBB from B, G, R, 0
    // movi and idx1
    std::uint64_t moviTag = 0;  // offset of "movi" (the index counts from here)
    std::vector<Chunk> frames;  // the sample chunks in the movi list, in order
    std::vector<IndexEntry> index;
    // True when an idx1 chunk was found, even an empty one.
    bool hasIndex = false;

    bool Ok() const { return errors.empty(); }
    // Frame k's bytes as its index entry points at them (rows as stored).
    std::vector<std::uint8_t> FrameBytes(std::size_t k) const
    {
        if (k >= index.size())
            return {};
        // moviTag plus the entry's offset is the chunk's id; 8 more skips the id and size to reach
        // the samples.
        const std::uint64_t at = moviTag + index[k].offset + 8;
        // A chunk running past the file gives an empty frame rather than a short one.
        if (at + index[k].size > bytes.size())
            return {};
        return {bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + index[k].size)};
    }
    // Frame k as width x height samples, top row first, padding dropped.
    std::vector<std::uint8_t> TopDownFrame(std::size_t k) const
    {
        const std::vector<std::uint8_t> raw = FrameBytes(k);
        const std::uint32_t w = std::uint32_t(biWidth);
        // A negative height marks top-down rows; its magnitude is the row count.
        const std::uint32_t h = std::uint32_t(biHeight < 0 ? -biHeight : biHeight);
        // Rows round up to 4 bytes: at 8 bits, width 640 gives 640, and width 641 gives (5128 +
        // 31) / 32 * 4 = 644.
        const std::uint64_t stride = (std::uint64_t{w} * biBitCount + 31) / 32 * 4;
        // Data shorter than all its rows gives an empty result.
        if (raw.size() < stride * h)
            return {};
        std::vector<std::uint8_t> out(std::size_t(w) * h);
        for (std::uint32_t y = 0; y < h; ++y) {
            // With a positive height the rows are stored bottom-up: for h = 480, output row 0
            // comes from stored row 479.
            const std::uint32_t stored = biHeight > 0 ? h - 1 - y : y;
            // Only w bytes of each row are copied, one per sample, so the padding is dropped.
            std::memcpy(out.data() + std::size_t(w) * y, raw.data() + stride * stored, w);
        }
        return out;
    }
};

// Little-endian: bytes 10 00 00 00 read as 16. Reading past the end gives 0 rather than touching
// bytes outside the vector.
inline std::uint32_t U32(const std::vector<std::uint8_t>& b, std::uint64_t at)
{
    if (at + 4 > b.size())
        return 0;
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
inline std::uint16_t U16(const std::vector<std::uint8_t>& b, std::uint64_t at)
{
    if (at + 2 > b.size())
        return 0;
    return std::uint16_t(b[at] | b[at + 1] << 8);
}
// Past the end gives an empty string, which matches no id.
inline std::string Tag(const std::vector<std::uint8_t>& b, std::uint64_t at)
{
    if (at + 4 > b.size())
        return std::string();
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// The chunks between `from` and `to`; lists are walked into.
inline std::vector<Chunk> Walk(const std::vector<std::uint8_t>& b, std::uint64_t from, std::uint64_t to,
                               std::vector<std::string>& errors, int depth = 0)
{
    std::vector<Chunk> out;
    std::uint64_t at = from;
    // A chunk needs 8 bytes for its id and size.
    while (at + 8 <= to) {
        Chunk c;
        c.id = Tag(b, at);
        c.offset = at;
        c.size = U32(b, at + 4);
        const std::uint64_t end = at + 8 + c.size;
        // An overrun is reported and ends the walk at this level; chunks found before it are kept.
        if (end > to) {
            errors.push_back("chunk " + c.id + " at " + std::to_string(at) + " runs past its parent");
            return out;
        }
        // Lists are entered only below depth 8; deeper ones are kept without children.
        if ((c.id == "LIST" || c.id == "RIFF") && depth < 8) {
            if (c.size < 4) {
                errors.push_back("list at " + std::to_string(at) + " without a type");
                return out;
            }
            c.listType = Tag(b, at + 8);
            // Children start 12 bytes in, after the id, size and type.
            c.children = Walk(b, at + 12, end, errors, depth + 1);
        }
        out.push_back(c);
        // An odd-sized chunk is followed by a pad byte: size 5 at offset 100 ends at 113, and the
        // next chunk starts at 114.
        at = end + (c.size & 1);
    }
    // Ending one byte past the parent is accepted, for a last odd chunk whose pad the parent's
    // size leaves out.
    if (at != to && at != to + 1)
        errors.push_back("stray bytes at " + std::to_string(at));
    return out;
}

// Returns the first chunk with this id; an empty listType matches any type.
inline const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& id, const std::string& listType = "")
{
    for (const Chunk& c : chunks)
        if (c.id == id && (listType.empty() || c.listType == listType))
            return &c;
    return nullptr;
}

inline AviFile Read(const std::filesystem::path& path)
{
    AviFile f;
    if (!std::ifstream(path, std::ios::binary)) {
        f.errors.push_back("cannot open " + path.string());
        return f;
    }
    f.bytes = testsupport::FileBytes(path);
    const auto& b = f.bytes;
    if (b.size() < 12 || Tag(b, 0) != "RIFF" || Tag(b, 8) != "AVI ") {
        f.errors.push_back("not a RIFF AVI file");
        return f;
    }
    // Reported but not fatal; the walk below goes on.
    if (std::uint64_t{U32(b, 4)} + 8 != b.size())
        f.errors.push_back("RIFF size " + std::to_string(U32(b, 4)) + " does not match the file's " +
                           std::to_string(b.size()) + " bytes");
    std::vector<std::string> errors;
    f.root.id = "RIFF";
    f.root.listType = "AVI ";
    f.root.size = U32(b, 4);
    // The walk stops at the file's end or the declared end, whichever comes first, so an
    // overstated size cannot read past the bytes.
    f.root.children = Walk(b, 12, std::min<std::uint64_t>(b.size(), 8 + std::uint64_t{f.root.size}), errors, 1);
    f.errors.insert(f.errors.end(), errors.begin(), errors.end());

    const Chunk* hdrl = Find(f.root.children, "LIST", "hdrl");
    if (!hdrl) {
        f.errors.push_back("no hdrl list");
        return f;
    }
    const Chunk* avih = Find(hdrl->children, "avih");
    // 56 bytes cover every field read below.
    if (!avih || avih->size < 56) {
        f.errors.push_back("no avih of 56 bytes");
        return f;
    }
    std::uint64_t a = avih->DataOffset();
    f.microSecPerFrame = U32(b, a);
    f.maxBytesPerSec = U32(b, a + 4);
    f.flags = U32(b, a + 12);
    f.totalFrames = U32(b, a + 16);
    f.streams = U32(b, a + 24);
    f.suggestedBufferSize = U32(b, a + 28);
    f.width = U32(b, a + 32);
    f.height = U32(b, a + 36);

    const Chunk* strl = Find(hdrl->children, "LIST", "strl");
    const Chunk* strh = strl ? Find(strl->children, "strh") : nullptr;
    const Chunk* strf = strl ? Find(strl->children, "strf") : nullptr;
    if (!strh || strh->size < 56 || !strf || strf->size < 40) {
        f.errors.push_back("no stream header and format");
        return f;
    }
    a = strh->DataOffset();
    f.fccType = Tag(b, a);
    f.fccHandler = Tag(b, a + 4);
    f.scale = U32(b, a + 20);
    // Frames per second are rate over scale.
    f.rate = U32(b, a + 24);
    f.start = U32(b, a + 28);
    f.length = U32(b, a + 32);
    f.streamBufferSize = U32(b, a + 36);
    f.sampleSize = U32(b, a + 44);
    f.frameLeft = std::int16_t(U16(b, a + 48));
    f.frameTop = std::int16_t(U16(b, a + 50));
    f.frameRight = std::int16_t(U16(b, a + 52));
    f.frameBottom = std::int16_t(U16(b, a + 54));

    a = strf->DataOffset();
    f.formatSize = strf->size;
    f.biSize = U32(b, a);
    f.biWidth = std::int32_t(U32(b, a + 4));
    // Signed, because the sign gives the row order.
    f.biHeight = std::int32_t(U32(b, a + 8));
    f.biPlanes = U16(b, a + 12);
    f.biBitCount = U16(b, a + 14);
    f.biCompression = U32(b, a + 16);
    f.biSizeImage = U32(b, a + 20);
    f.biClrUsed = U32(b, a + 32);
    // Each entry is B, G, R and a fourth byte, which is left out: 80 80 80 00 gives 0x808080.
    for (std::uint32_t i = 0; i < f.biClrUsed && 40 + 4 * (i + 1) <= strf->size; ++i) {
        const std::uint64_t c = a + f.biSize + 4 * i;
        f.colours.push_back(std::uint32_t(b[c + 2]) << 16 | std::uint32_t(b[c + 1]) << 8 | b[c]);
    }

    const Chunk* movi = Find(f.root.children, "LIST", "movi");
    if (!movi) {
        f.errors.push_back("no movi list");
        return f;
    }
    // Offset of the movi list's type field, 8 past its id.
    f.moviTag = movi->offset + 8;
    f.frames = movi->children;
    const Chunk* idx1 = Find(f.root.children, "idx1");
    if (idx1) {
        f.hasIndex = true;
        // Entries are 16 bytes; a partial last entry is not read but is reported below.
        for (std::uint64_t e = idx1->DataOffset(); e + 16 <= idx1->DataOffset() + idx1->size; e += 16)
            f.index.push_back(IndexEntry{Tag(b, e), U32(b, e + 4), U32(b, e + 8), U32(b, e + 12)});
        if (idx1->size % 16 != 0)
            f.errors.push_back("idx1 size not a multiple of 16");
    }
    // Every index entry names the chunk at its offset, with its size.
    for (std::size_t k = 0; k < f.index.size(); ++k) {
        const IndexEntry& e = f.index[k];
        const std::uint64_t at = f.moviTag + e.offset;
        if (Tag(b, at) != e.id || U32(b, at + 4) != e.size)
            f.errors.push_back("index entry " + std::to_string(k) + " does not point at its chunk");
        // The k-th entry must point at the k-th chunk of the movi list.
        if (k < f.frames.size() && f.frames[k].offset != at)
            f.errors.push_back("index entry " + std::to_string(k) + " is not frame " + std::to_string(k));
    }
    return f;
}

}  // namespace riff
