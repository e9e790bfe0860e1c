#pragma once
// A file written under a temporary name in its own folder and moved over
// its real name only once every write, flush and close has succeeded, so a
// failed or interrupted save never destroys or half-writes the file that
// was there, and never leaves anything under the real name.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file (".<name>.<random>" beside the real one,
    // created exclusively, permissions 0666 less the umask). False with
    // Error() set when the folder cannot take it, or when something other
    // than a regular file (a device, a pipe, a folder) holds the real name.
    bool Create();
    // The open descriptor of the temporary file, -1 before Create or after
    // Commit / Abandon; for writers that drive the descriptor themselves.
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    const std::string& TempPath() const { return tempPath_; }

    // Writes all the bytes, retrying short writes and interrupted calls.
    bool Write(const void* bytes, std::size_t count);
    // Writes the parts in order with as few calls as the system allows,
    // retrying short writes and interrupted calls; the parts are used up
    // (a short write moves their start on).
    bool Write(std::span<iovec> parts);
    // The same at `offset`, leaving the file position where it was: for
    // writers that fill in a header after the data.
    bool WriteAt(std::uint64_t offset, std::span<iovec> parts);
    // Flushes the data to disk, closes, renames over the real name and
    // flushes the folder. On any failure the temporary file is removed, the
    // real name is left as it was and Error() says what failed.
    bool Commit();
    // Gives the temporary file up; the real name is left as it was.
    void Abandon();

    // "<what failed> (<system reason>)", empty when nothing failed.
    const std::string& Error() const { return error_; }

private:
    bool Fail(const char* what);
    bool WriteParts(std::span<iovec> parts, std::optional<std::uint64_t> offset);

    std::string path_;
    std::string tempPath_;
    std::string error_;
    int fd_ = -1;
    bool committed_ = false;
};
