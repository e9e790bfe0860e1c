#pragma once
// Our stand-in for the video-file calls of Video for Windows (AVIFile): the
// calls the station makes to write an uncompressed video, over a writer of
// standard AVI 1.0 files. Qt-free; thread-safe (one lock for the handles).
//
// The file: RIFF 'AVI ' with the 'hdrl' list (main header 'avih', one
// 'strl' per stream with 'strh' and 'strf'), the 'movi' list of sample
// chunks ('00db' for an uncompressed video stream) and the 'idx1' index
// (offsets from the 'movi' tag). It is written under a temporary name in
// its folder; when the last reference to the file goes (the file's own and
// every stream's) the index and the final headers are written, the data is
// flushed and only then the file takes its name, replacing what was there
// (OF_CREATE truncates). A file whose stream never got a format, or whose
// completion fails, is removed: nothing half-written appears under the name.
//
// A write that would take the file past the 2 GB that AVI 1.0 readers
// accept is refused with AVIERR_FILEFULL and the file stays complete. A
// write that fails (a full disk) is cut back to the last complete sample;
// later writes are refused and the file is completed with the samples
// written before, when the disk takes its index. A call that fails for a
// reason of the system (AVIERR_FILEOPEN, AVIERR_FILEWRITE, a release whose
// completion fails) leaves that reason in errno; any other call leaves
// errno as it was.
//
// The temporary file is the station's atomic file, locked while a writer
// holds it. A process that ends while writing leaves it behind unlocked,
// the samples written so far in place.
#include <sys/uio.h>

#include <cstdint>

#include "platform/win/WinGdi.h"
#include "platform/win/WinTypes.h"

using HRESULT = std::int32_t;
using FOURCC = DWORD;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d)
{
    return FOURCC(BYTE(a)) | (FOURCC(BYTE(b)) << 8) | (FOURCC(BYTE(c)) << 16) | (FOURCC(BYTE(d)) << 24);
}
constexpr FOURCC streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');

// Results: 0 success, otherwise an error code.
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT MakeAviErr(int n) { return HRESULT(0x80040000u | 0x4000u | unsigned(n)); }
constexpr HRESULT AVIERR_UNSUPPORTED = MakeAviErr(101);
constexpr HRESULT AVIERR_BADFORMAT = MakeAviErr(102);
constexpr HRESULT AVIERR_MEMORY = MakeAviErr(103);
constexpr HRESULT AVIERR_BADFLAGS = MakeAviErr(105);
constexpr HRESULT AVIERR_BADPARAM = MakeAviErr(106);
constexpr HRESULT AVIERR_BADHANDLE = MakeAviErr(108);
constexpr HRESULT AVIERR_FILEWRITE = MakeAviErr(110);
constexpr HRESULT AVIERR_FILEOPEN = MakeAviErr(111);
constexpr HRESULT AVIERR_NOCOMPRESSOR = MakeAviErr(113);
// Ours: the sample would take the file past the 2 GB limit of AVI 1.0.
constexpr HRESULT AVIERR_FILEFULL = MakeAviErr(200);

// AVIFileOpenA modes.
constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_CREATE = 0x1000;

// Sample flags.
constexpr DWORD AVIIF_KEYFRAME = 0x10;
// Compression option flags.
constexpr DWORD AVICOMPRESSF_VALID = 0x08;

struct CLSID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};
};

struct AVISTREAMINFOA {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    DWORD dwFlags = 0;
    DWORD dwCaps = 0;
    WORD wPriority = 0;
    WORD wLanguage = 0;
    DWORD dwScale = 0;
    DWORD dwRate = 0;  // samples per second = dwRate / dwScale
    DWORD dwStart = 0;
    DWORD dwLength = 0;
    DWORD dwInitialFrames = 0;
    DWORD dwSuggestedBufferSize = 0;
    DWORD dwQuality = 0;
    DWORD dwSampleSize = 0;
    RECT rcFrame;
    DWORD dwEditCount = 0;
    DWORD dwFormatChangeCount = 0;
    char szName[64] = {};
};

struct AVICOMPRESSOPTIONS {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    DWORD dwKeyFrameEvery = 0;
    DWORD dwQuality = 0;
    DWORD dwBytesPerSecond = 0;
    DWORD dwFlags = 0;
    void* lpFormat = nullptr;
    DWORD cbFormat = 0;
    void* lpParms = nullptr;
    DWORD cbParms = 0;
    DWORD dwInterleaveEvery = 0;
};

struct AviFileObject;
struct AviStreamObject;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;

// Version of the library: major in the high word (1.10 and later here).
DWORD VideoForWindowsVersion();
// Counted: every Init needs an Exit.
void AVIFileInit();
void AVIFileExit();

// OF_WRITE | OF_CREATE creates the file (or will replace it when complete);
// reading is not offered. The handler class must be null. AVIERR_FILEOPEN
// when the folder cannot take the file.
HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR fileName, UINT mode, CLSID* handler);
// Every handle counts one reference; the file is completed when its own and
// every stream's are gone. Returns the references left.
ULONG AVIFileRelease(PAVIFILE file);

// One video stream per file (fccType 'vids'; rate and scale non-zero).
HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info);
// Only the uncompressed 'DIB ' handler: the new stream passes samples
// through to its source, whose header then names 'DIB '.
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, AVICOMPRESSOPTIONS* options,
                                CLSID* handler);
// Frees what the options point to (here: nothing); 0.
LONG AVISaveOptionsFree(int count, AVICOMPRESSOPTIONS** options);
// The stream's format: a BITMAPINFOHEADER, optionally followed by its
// colour table (size = biSize + 4 x biClrUsed). Set once, at position 0,
// before the first sample.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, void* format, LONG formatSize);
// Appends samples at the end of the stream (start = its length): the bytes
// form one chunk. Written and read counts are returned when asked for.
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten);
ULONG AVIStreamRelease(PAVISTREAM stream);

// Ours: AVIStreamWrite with the sample's bytes gathered from `count` parts,
// in order, instead of one buffer: a frame laid out from pieces (its rows
// in the file's order) goes out without a copy.
HRESULT AVIStreamWriteParts(PAVISTREAM stream, LONG start, LONG samples, const iovec* parts, int count, DWORD flags,
                            LONG* samplesWritten, LONG* bytesWritten);
