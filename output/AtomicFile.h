#pragma once
// A file written under a temporary name in its own folder and moved over
// its real name only once every write, flush and close has succeeded, so a
// failed or interrupted save never destroys or half-writes the file that
// was there, and never leaves anything under the real name.
//
// The temporary file is locked (flock) for as long as its writer holds it.
// A process that ends without committing or abandoning it (a crash, a kill)
// leaves it unlocked: TakeOver lets the next station find such leftovers by
// their name and lock, and remove or complete them, without ever touching a
// file that a running writer holds or that is not one of ours.
//
// The lock alone does not keep a station off its own files: on a network
// share (NFS, SMB/CIFS) Linux carries flock as a whole-file record lock,
// which never refuses the process that holds it. So every process also
// keeps a register of the temporary files it has open (created or taken
// over), and TakeOver never opens one of them. Between processes the lock
// still decides, on a share as on a local disk.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file (".<name>.halvorn-<random>" beside the real
    // one, created exclusively, permissions 0666 less the umask) and locks
    // it. A name too long to take the 16 characters more within the
    // folder's limit is shortened in the middle (TemporaryPartOf). False
    // with Error() set when the folder cannot take it or its name, or when
    // something other than a regular file (a device, a pipe, a folder) holds
    // the real name.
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
    // For a leftover taken over: the same, but only when nothing holds the
    // real name, and a failure leaves the file as it is under its temporary
    // name (Release lets it go, Abandon removes it): it may be all there is
    // of a capture.
    bool CommitWithoutReplacing();
    // Gives the temporary file up; the real name is left as it was.
    void Abandon();
    // Lets the temporary file go as it is, under its temporary name: for a
    // leftover that cannot be put in place yet and must not be lost.
    void Release();

    // "<what failed> (<system reason>)", empty when nothing failed.
    const std::string& Error() const { return error_; }
    // The system's reason for the last failure (an errno value), 0 when
    // nothing failed.
    int SystemError() const { return systemError_; }

    // The real name that a temporary file of this class was written for
    // ("/a/.b.tif.halvorn-Xy12zW" -> "/a/b.tif"); empty for any other name.
    // For a name that was shortened to fit, the shortened one.
    static std::string RealNameOf(const std::string& tempPath);
    // Whether `tempPath` is a temporary file of this class written for
    // `path` (shortened or not).
    static bool IsTemporaryFor(const std::string& tempPath, const std::string& path);
    // What of `name` goes into its temporary name in a folder whose names
    // hold at most `nameMax` bytes: the name itself, or, when it is too long
    // for that, its start and its end (with the extension and the number)
    // joined by '~', never splitting a character of UTF-8. Empty when not
    // even that fits.
    static std::string TemporaryPartOf(const std::string& name, long nameMax);
    // The temporary files in `folder`: names of the pattern only, whoever
    // holds them.
    static std::vector<std::string> TemporaryFilesIn(const std::string& folder);
    // Those of them beside `path` that were written for it (IsTemporaryFor).
    static std::vector<std::string> TemporaryFilesFor(const std::string& path);
    // Takes over a temporary file that its writer left behind: one of the
    // pattern, a regular file of this user, that no one holds locked. It is
    // then open and locked here, under the real name it was written for, and
    // ends as a created one does (Commit, Abandon, or Release). Null when it
    // is not such a file or someone holds it.
    static std::unique_ptr<AtomicFile> TakeOver(const std::string& tempPath);

    // How temporary files are locked from now on: flock, or a whole-file
    // record lock (fcntl), which is what a folder on a network share gives
    // for flock and, like it there, never refuses its own process. For tests
    // that stand for such a folder; set it while no file is open.
    static void UseRecordLocks(bool on);

private:
    bool Fail(const char* what);
    bool FailWith(const char* what, int error);
    bool WriteParts(std::span<iovec> parts, std::optional<std::uint64_t> offset);
    bool Finish(bool replace);
    void CloseAll();
    void Unregister();

    std::string path_;
    std::string tempPath_;
    std::string error_;
    int systemError_ = 0;
    int fd_ = -1;
    // A second handle on the lock while the file is being put in place: the
    // written descriptor is closed (and its close checked) before the rename.
    int lockFd_ = -1;
    bool committed_ = false;
    // The open file in this process's register: device and inode.
    bool registered_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};
