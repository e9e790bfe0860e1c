#pragma once
// The AVI writer: one uncompressed 8-bit video stream with a grey colour
// table, written through the platform's AVIFile library, one frame per
// call. A recording (the main window's OpenAviRecording, AddAviFrame and
// StopAviRecording) owns one writer from its start to its stop.
#include <cstdint>
#include <memory>

#include "platform/avifile/Vfw.h"
#include "platform/vcl/System.h"
#include "platform/win/WinGdi.h"

class CAVIGenerator {
public:
    CAVIGenerator();
    // Frees the object only: CloseAviFile must have run before.
    ~CAVIGenerator();
    CAVIGenerator(const CAVIGenerator&) = delete;
    CAVIGenerator& operator=(const CAVIGenerator&) = delete;

    // The frame header and its colour table (biClrUsed entries).
    void SetFrameFormat(const BITMAPINFO& format);
    // 0 on success; otherwise the failing library call's code (or 1 for a
    // library too old, AVIERR_MEMORY when the table of the frame's rows
    // cannot be had), with LastError saying what failed.
    HRESULT OpenAviFile();
    // One frame from the camera's pixels: biHeight rows of biWidth bytes,
    // packed, top row first. Written bottom row first with rows padded to
    // 4 bytes, as the header declares, straight from the pixels. The
    // library's result: 0 when the frame is stored; nothing is written
    // (AVIERR_BADHANDLE) while the stream is not open.
    HRESULT AddFrame(const std::uint8_t* pixels);
    void CloseAviFile();

    String FileName = "Untitled.avi";
    DWORD FrameRate = 30;
    BITMAPINFO FrameFormat;
    String LastError;
    LONG FrameIndex = 0;
    PAVIFILE AviFile = nullptr;
    PAVISTREAM RawStream = nullptr;
    PAVISTREAM CompressedStream = nullptr;
    // Frames the recording refused because their size or depth differed
    // from the stream's.
    std::uint32_t FramesSkipped = 0;
    // The system's reason (an errno value) for the last failure of the file:
    // its creation, a frame's write, or its completion when it was closed;
    // 0 when there was none.
    int SystemError = 0;

private:
    // The frame's rows (and their padding) in the file's order, pointing
    // into the pixels of the frame being written; the table is made once at
    // the open.
    std::unique_ptr<iovec[]> rows_;
    std::size_t rowParts_ = 0;
    bool libraryInUse_ = false;
};

// Bytes of one row of an 8-bit frame in the file: rows are padded to 4 bytes.
constexpr std::uint64_t AviRowBytes(std::uint32_t width)
{
    return (std::uint64_t{8} * width + 31) / 32 * 4;
}

// The header of an 8-bit frame with its grey colour table: rows run
// bottom-up (positive height) and are padded to 4 bytes.
BITMAPINFO AviGreyFrameFormat(std::uint32_t width, std::uint32_t height);
