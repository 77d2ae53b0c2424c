#pragma once
// The operating system as Kalvera uses it: files and folders, the memory of the movement table, local
// time, advisory locks on a lock file, and the console. Every call of the core, kalvera-cli and
// kalvera-gen to the system goes through here; os_posix.cpp holds the POSIX half, os_win32.cpp the
// Win32 half, and no other file of theirs includes a system header.
//
// Paths are UTF-8 texts with '/' or (on Windows) '\' between their parts; a folder path given to be
// joined with a name ends with a separator. A network folder ("\\server\share\folder\") is a path like
// any other. The Win32 half converts every path to UTF-16 and calls the wide functions.
//
// A call that fails returns false (or an empty result) and leaves the system's code of the failure in
// LastError(). On Windows, a file that another program holds open without sharing it (a sharing or lock
// violation) is tried again for SharingWait() before the call gives up.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace kv::os {

// ---- Failures

// The system's code of the last failure of a call below on this thread (errno or GetLastError()); its
// Russian text is PlatformErrorText (store/syserror.h).
int LastError();
// Sets the code that LastError() gives on this thread: a caller that cleans up after a failure (a removal)
// gives the caller above it the code of the failure itself.
void RestoreLastError(int code);

// What a failure means to the caller, the same on every system.
enum class Failure {
    None,      // no failure (code 0)
    NotFound,  // no such file or folder, or a part of the path is missing
    Denied,    // no access: permissions, a read-only file
    ReadOnly,  // the disk or the file system takes no writes
    InUse,     // another program holds the file (a sharing or lock violation on Windows, "busy" here)
    Exists,    // the name is taken
    NoSpace,   // the disk or the quota is full, or the file is too large for it
    Other,
};
Failure FailureOf(int code);

// How long a call waits for a file that another program holds open (Windows); 2 s unless set.
std::chrono::milliseconds SharingWait();
void SetSharingWait(std::chrono::milliseconds wait);

// ---- Paths

// True for the separators of this system's paths: '/', and '\' on Windows.
bool IsSeparator(char c);
// The path ending with a separator (unchanged when it ends with one already or is empty).
std::string WithSeparator(std::string path);
// The path as the standard library's files and folders take it (std::filesystem, file streams): the
// UTF-8 text becomes the system's own, wide on Windows.
std::filesystem::path PathOf(std::string_view utf8);
// The UTF-8 text of such a path.
std::string Utf8Of(const std::filesystem::path& path);

// ---- Files and folders

enum class Kind { Missing, Regular, Folder, Other };  // Other: a device, a pipe, a socket
// What the path names, following links; Missing also when it cannot be asked (see LastError()).
Kind KindOf(const std::string& path);
bool IsRegularFile(const std::string& path);
bool IsFolder(const std::string& path);
bool Exists(const std::string& path);

// How long ago the file or folder was last written, by this computer's clock (negative when its date lies
// ahead of it); nullopt when it cannot be asked.
std::optional<std::chrono::seconds> AgeOf(const std::string& path);

// Local date and time, to the second.
struct LocalTime {
    int year = 0, month = 0, day = 0;     // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0;  // second 0..59
};
// The local time of a moment given in seconds since 1970-01-01 UTC, in the time zone of the system
// (standard or summer time as it was then); nullopt for a moment the system cannot convert.
std::optional<LocalTime> ToLocalTime(int64_t secondsUtc);

// What tells two states of one file apart: its size and its last-write time in the system's own units.
struct FileStamp {
    uint64_t size = 0;
    int64_t written = 0;
    bool operator==(const FileStamp&) const = default;
};

// An open file, closed when the object goes. Reads and writes go to the whole buffer: a short count
// only at the end of the file.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // For reading, only when the path names a regular file; never waits for a writer (a pipe in the
    // file's place is refused at once). Others may read, write, rename and remove the file meanwhile.
    static File OpenRead(const std::string& path);
    // For reading and writing an existing regular file, without changing it.
    static File OpenWrite(const std::string& path);
    // For writing: a new empty file, replacing the contents of one of that name.
    static File Create(const std::string& path);
    // For writing: a new empty file; fails (Failure::Exists) when the name is taken.
    static File CreateNew(const std::string& path);

    bool isOpen() const;
    explicit operator bool() const { return isOpen(); }
    // The size in bytes; 0 when it cannot be asked.
    uint64_t size() const;
    // The last-write time in local time; nullopt when it cannot be asked.
    std::optional<LocalTime> lastWriteTime() const;
    // The size and the last-write time as finely as the file system keeps it: two stamps of one open file
    // differ when it was written meanwhile. Nullopt when they cannot be asked.
    std::optional<FileStamp> stamp() const;

    // Reads up to size bytes from the current position; the count read, -1 on an error.
    int64_t read(void* into, size_t size);
    // Reads up to size bytes at the offset, leaving the position; the count read, -1 on an error.
    int64_t readAt(uint64_t offset, void* into, size_t size) const;
    // Writes the whole block at the current position.
    bool write(const void* data, size_t size);
    // Writes the whole block at the offset, leaving the position.
    bool writeAt(uint64_t offset, const void* data, size_t size) const;
    // Sets the size, cutting or extending with zero bytes.
    bool resize(uint64_t size) const;
    // Makes what was written lasting on the disk (fsync, FlushFileBuffers).
    bool flush() const;
    // Closes the file; false when the system reports an error of a write that was still pending.
    bool close();

private:
    intptr_t handle_ = -1;  // a file descriptor, or a HANDLE
};

// The whole file; false (LastError) when it cannot be opened as a regular file or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Creates or replaces the file with the bytes, flushed to the disk when asked; a file that could not
// be written whole is removed again.
bool WriteWholeFile(const std::string& path, std::string_view bytes, bool flush = false);

// Puts the file `from` in the place of `to`, replacing it, in one step of the file system; both lie in
// one folder (POSIX rename; MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
bool RenameOver(const std::string& from, const std::string& to);
// A second name `link` for the file `target` (a hard link).
bool HardLink(const std::string& target, const std::string& link);
bool RemoveFile(const std::string& path);
// Makes the folder's entries lasting on the disk (the names just created, renamed or removed); a system
// that writes them through with the rename does nothing here. Empty means the current folder.
bool FlushFolder(const std::string& folder);
// Creates the folder and the folders above it that are missing; true when it is there afterwards.
bool CreateFolders(const std::string& path);
// A new file takes the access rights of the one it replaces (a folder shared by several users).
void KeepAccessRights(const std::string& model, const std::string& file);

struct FolderEntry {
    std::string name;  // UTF-8, as the file system spells it
    Kind kind;         // following links; Missing for a link that leads nowhere
    int error = 0;     // for Missing: the system's code of why the kind could not be had (a link that
                       // leads nowhere: Failure::NotFound; a loop of links, no access: others)
};
// The entry of that name in the folder as the system's own search finds it: by the exact name here, without
// regard to case on Windows; the entry's name is spelled as on the disk. The name holds no wildcard.
std::optional<FolderEntry> FindEntry(const std::string& folder, const std::string& name);
// The entries of a folder ("." and ".." left out), in the order the system gives them; empty means the
// current folder. False when the folder cannot be listed to its end; the entries read before the failure
// are kept.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// ---- Memory

// A block of zero bytes that takes memory only where it is written; nullptr when it cannot be had. With
// hugePages, the system is asked for its large pages where it has them (a hint).
void* MapZeroed(size_t bytes, bool hugePages = true);
void Unmap(void* block, size_t bytes);
// Gives the system back the whole pages inside [block, block + bytes) of memory whose contents are no
// longer wanted (they read as zero afterwards), where the system lets a thread do that side by side with
// others; the bytes before and after those pages stay. Does nothing where the system has no such call.
void ReleasePages(void* block, size_t bytes);
// Gives the memory that the heaps keep free back to the system, where the C library can.
void TrimHeaps();

// ---- Processors

// The cores the process may run on (at least 1), which a restriction such as taskset narrows.
unsigned UsableCores();

// ---- Locks

enum class LockMode { Shared, Exclusive };
enum class LockResult {
    Locked,  // the lock is held
    Busy,    // another holder kept it past the wait
    Failed,  // the lock file could not be opened or created (LastError)
};

// An advisory lock on a lock file: many shared holders or one exclusive holder, whether in other
// processes, on other computers sharing the folder, or other objects of this process. The system
// releases it when the holder's process ends in any way. The lock file itself is created when missing
// and is left in place; its contents are not touched by the lock (it locks a byte far past them).
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock, waiting for the other holders up to `wait` (zero: one try).
    LockResult lock(const std::string& path, LockMode mode, std::chrono::milliseconds wait);
    bool locked() const { return handle_ != -1; }
    // Held, and still on the file of that name: false once the lock file was deleted or replaced by
    // another file since the lock was taken (another program may then hold the lock of the new file). A
    // name the system cannot look up for another reason counts as the file held.
    bool intact() const;
    LockMode mode() const { return mode_; }
    void unlock();

private:
    intptr_t handle_ = -1;
    LockMode mode_ = LockMode::Shared;
    std::string path_;
};

// ---- Process and console

int64_t ProcessId();
// True when a window can be shown to somebody: on Windows the process's window station is the visible,
// interactive one (not the hidden one of a service or of a task run while its user is not logged on);
// elsewhere the environment names an X or Wayland display.
bool HasDisplay();
// The program's arguments in UTF-8 (on Windows taken from the wide command line, not from argv).
std::vector<std::string> Arguments(int argc, char** argv);
// Lets the console show the UTF-8 texts the programs write to standard output and error through the C
// library (kalvera-gen); the text of WriteText needs it not.
void UseUtf8Console();

enum class Stream { Output, Error };  // standard output, standard error
// True when the stream is a terminal or a console window (a user reads it as it comes), false for a file
// or a pipe.
bool IsConsole(Stream stream);
// The width of the console's lines in characters; 0 when it is no console or the width is unknown.
int ConsoleColumns(Stream stream);
// Writes UTF-8 text to the stream at once: to a Windows console through its wide API (so Cyrillic
// letters show in any code page), elsewhere as the UTF-8 bytes. What the C library's streams hold is
// written out first, so that the order stays.
void WriteText(Stream stream, std::string_view utf8);

// A write past the file-size limit of the process (ulimit -f) fails with Failure::NoSpace instead of
// ending the program, so that what was begun is cleaned up and the message says why. Once at start.
void FailWritesPastTheSizeLimit();

// What a library writes to standard error between start and stop, kept from the user's eyes so that the
// program can say it in its own words (libxlsxwriter's English "[ERROR]" lines). One capture at a time.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    // Gives standard error back and returns what was written to it meanwhile.
    std::string stop();

private:
    int saved_ = -1;
    void* file_ = nullptr;
};

// ---- Streams

// An output stream into a new file (replacing one of that name): written in large blocks; close()
// tells whether everything reached the file.
class FileOutput : public std::ostream {
public:
    explicit FileOutput(const std::string& path);
    ~FileOutput() override;
    bool close();

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(const std::string& path);
        bool open() const { return file.isOpen(); }
        bool finish();

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* data, std::streamsize size) override;
        int sync() override;

    private:
        bool drain();
        File file;
        std::vector<char> block;
        bool failed = false;
    };
    Buffer buffer_;
};

}  // namespace kv::os
