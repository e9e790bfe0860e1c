#pragma once
// Completing a recording that its station left unfinished: the temporary
// file of the AVI writer as it stood when the process ended (a crash, a
// kill, the power), with the frames written so far in place and neither
// index nor final headers.
//
// Only what the station's own writer can have written is completed: one
// 8-bit grey video stream at 8 frames per second, its headers as the writer
// lays them out (every field compared with the writer's value for the
// frame size and frame count they give), then whole frame chunks of the one
// frame size. The frames are taken up to the first that is cut short (or
// where the index of a completed file begins, or zeros, which is what a cut
// power leaves); whatever else the file holds makes it someone else's, and
// it is left alone. A read that fails is never taken for the end of the
// file: the leftover is left as it is.
//
// The work is bounded by the file, never by what its fields claim: the
// frame chunks are found at their places (all frames have one size), so a
// recording of large frames costs one small read per frame, and one of
// small frames is read in blocks of 1 MB; the index is written as it is
// made, in blocks of 64 KB. Nothing is kept per frame.
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class AtomicFile;

// How a leftover is read, with pread's contract on its open file: the bytes
// read, 0 at the end of the file, -1 with errno. Tests put in failures.
using AviLeftoverRead = std::function<ssize_t(int fd, void* into, std::size_t count, std::uint64_t offset)>;
ssize_t PlainAviLeftoverRead(int fd, void* into, std::size_t count, std::uint64_t offset);

// The headers of a recording of the station (RIFF header, 'hdrl' list and
// the 'movi' list's header) for `frames` frames of width x height, in the
// layout of its writer; a recording being written has them for 0 frames.
constexpr std::size_t kStationAviHeaderBytes = 1248;
std::array<std::uint8_t, kStationAviHeaderBytes> StationAviHeader(std::uint32_t width, std::uint32_t height,
                                                                  std::uint32_t frames);
// The bytes of one frame in the file: rows padded to 4 bytes.
std::uint64_t StationAviFrameBytes(std::uint32_t width, std::uint32_t height);

struct AviLeftover {
    enum class State {
        Frames,         // (reading only) a recording of the station with `frames` whole frames
        Recovered,      // completed with `frames` frames and under its name
        NothingToKeep,  // no whole frame: not a video (`video` false) or one cut before its first frame
        NotOurs,        // begins as a video but is not one the station writes; `detail` says where
        Unreadable,     // a read failed: `error` (or `detail`) says why; nothing was changed
        NotCompleted,   // writing the index or headers, or taking the name, failed: `error`
    };
    State state = State::NothingToKeep;
    bool video = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frames = 0;
    int error = 0;
    std::string detail;
    // `error` as the system words it, else `detail`.
    std::string Reason() const;
};

// What the open file `fd` of `fileBytes` bytes holds; it is only read.
AviLeftover ScanAviLeftover(int fd, std::uint64_t fileBytes, const AviLeftoverRead& read);

// Completes a leftover taken over (AtomicFile::TakeOver): the whole frames
// are indexed, what follows them is cut off, the headers are brought up to
// date and the file takes the name it was written for, never replacing a
// file there. In every other state the leftover is left with the caller,
// untouched unless the state is NotCompleted.
AviLeftover RecoverAviLeftover(AtomicFile& leftover, const AviLeftoverRead& read = PlainAviLeftoverRead);
