// The parts of the platform layer that are the same on every system: paths, whole files and the file
// output stream, all built on the calls of the system's own half.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/os.h"
#include "platform/os_internal.h"

namespace kv::os {
namespace {

// One wait for the whole process, atomic because any thread may set or read it, unlike the failure
// code, which is kept per thread.
std::atomic<int64_t> sharingWaitMs{2000};

}  // namespace

void RestoreLastError(int code) { SetFailure(code); }

std::chrono::milliseconds SharingWait() { return std::chrono::milliseconds(sharingWaitMs.load()); }

// A negative wait is stored as 0.
void SetSharingWait(std::chrono::milliseconds wait) { sharingWaitMs.store(wait.count() < 0 ? 0 : wait.count()); }

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// An empty path stays empty, since a lone '/' would turn the current folder into the root: "data"
// gives "data/", "" gives "".
std::string WithSeparator(std::string path) {
    if (!path.empty() && !IsSeparator(path.back())) path += '/';
    return path;
}

std::filesystem::path PathOf(std::string_view utf8) {
    // The char8_t text makes the path class read UTF-8 on every system; plain chars would be taken
    // in the narrow encoding of the system.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool IsRegularFile(const std::string& path) { return KindOf(path) == Kind::Regular; }
bool IsFolder(const std::string& path) { return KindOf(path) == Kind::Folder; }
// False does not prove that the name is free: a link that leads nowhere counts as Missing too.
bool Exists(const std::string& path) { return KindOf(path) != Kind::Missing; }

bool CreateFolders(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    if (folder.empty()) return false;
    if (IsFolder(folder)) return true;
    // the folders above first; the root of a drive or a share is there or not, never made
    size_t cut = folder.size();
    while (cut > 0 && !IsSeparator(folder[cut - 1])) --cut;
    // For "a/b/c" cut is 4 and the parent "a/b", made first by recursion. For "/x" cut is 1, so
    // the root is not tried.
    if (cut > 1) {
        const std::string parent = folder.substr(0, cut - 1);
        if (!IsFolder(parent) && !CreateFolders(parent)) return false;
    }
    // Another program may create the folder between the check and this call; the second look
    // counts that as success.
    return MakeFolder(folder) || IsFolder(folder);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    File file = File::OpenRead(path);
    if (!file) return false;
    // The size is a hint only: a file that grows or shrinks meanwhile is read to its end.
    bytes.resize(static_cast<size_t>(file.size()));
    size_t filled = 0;
    for (;;) {
        // Also runs when the size was exact: a 100-byte file fills the buffer, grows it to 65636,
        // and the next read returns 0, which proves the end.
        if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);
        const int64_t got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            bytes.clear();
            return false;
        }
        filled += static_cast<size_t>(got);
        if (filled < bytes.size()) break;
    }
    bytes.resize(filled);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, bool flush) {
    File file = File::Create(path);
    if (!file) return false;
    bool ok = file.write(bytes.data(), bytes.size());
    if (ok && flush) ok = file.flush();
    // close() stands first so that it runs even after a failed write; the file is then closed
    // before it is removed.
    ok = file.close() && ok;
    if (!ok) {
        // The removal may set a code of its own, so the code of the write is saved and put back.
        const int code = LastError();
        RemoveFile(path);
        SetFailure(code);
    }
    return ok;
}

// ---- FileLock: what does not depend on the system

FileLock::~FileLock() { unlock(); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_), mode_(other.mode_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        unlock();
        handle_ = other.handle_;
        mode_ = other.mode_;
        other.handle_ = -1;
    }
    return *this;
}

// ---- StandardErrorCapture

StandardErrorCapture::StandardErrorCapture() {
    // Text buffered before the capture must still go to the real standard error.
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    if (!file) return;
    const int error = fileno(stderr);
    saved_ = DuplicateDescriptor(error);
    if (saved_ < 0 || ReplaceDescriptor(fileno(file), error) < 0) {
        if (saved_ >= 0) CloseDescriptor(saved_);
        saved_ = -1;
        std::fclose(file);
        return;
    }
    file_ = file;
}

StandardErrorCapture::~StandardErrorCapture() { stop(); }

std::string StandardErrorCapture::stop() {
    std::string text;
    if (!file_) return text;
    // Pushes the buffered text into the temporary file while the descriptor still points there.
    std::fflush(stderr);
    ReplaceDescriptor(saved_, fileno(stderr));
    CloseDescriptor(saved_);
    saved_ = -1;
    auto* file = static_cast<std::FILE*>(file_);
    // Cleared so that a second stop(), such as the destructor's, returns an empty text and leaves
    // the descriptors alone.
    file_ = nullptr;
    // The duplicated descriptor shares its position with this file, so the writes left it at the
    // end.
    std::rewind(file);
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    std::fclose(file);
    return text;
}

// ---- FileOutput

namespace {
constexpr size_t kBlock = size_t{1} << 20;
}

FileOutput::Buffer::Buffer(const std::string& path) : file(File::Create(path)) {
    block.resize(kBlock);
    setp(block.data(), block.data() + block.size());
}

bool FileOutput::Buffer::drain() {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    // A failure is remembered: later blocks are dropped unwritten, and finish() still reports it.
    if (n > 0 && !failed && !file.write(pbase(), n)) failed = true;
    setp(block.data(), block.data() + block.size());
    return !failed;
}

FileOutput::Buffer::int_type FileOutput::Buffer::overflow(int_type c) {
    if (!file.isOpen() || !drain()) return traits_type::eof();
    // An eof argument asks only for the block to be emptied; a real character goes into the space
    // just freed.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize FileOutput::Buffer::xsputn(const char* data, std::streamsize size) {
    if (!file.isOpen()) return 0;
    std::streamsize done = 0;
    // With an empty block, 3 MiB are copied in three rounds with two drains between them; the last
    // MiB waits in the block for the next drain.
    while (done < size) {
        const std::streamsize room = epptr() - pptr();
        if (room == 0) {
            if (!drain()) return done;
            continue;
        }
        const std::streamsize n = size - done < room ? size - done : room;
        std::memcpy(pptr(), data + done, static_cast<size_t>(n));
        pbump(static_cast<int>(n));
        done += n;
    }
    return done;
}

int FileOutput::Buffer::sync() { return file.isOpen() && drain() ? 0 : -1; }

bool FileOutput::Buffer::finish() {
    if (!file.isOpen()) return false;
    // Kept apart from the return so that the file is closed even when the last block fails.
    const bool drained = drain();
    return file.close() && drained;
}

FileOutput::FileOutput(const std::string& path) : std::ostream(nullptr), buffer_(path) {
    // The base is built before buffer_, so it starts with no buffer; setting one here also clears
    // the badbit that the null buffer caused.
    rdbuf(&buffer_);
    if (!buffer_.open()) setstate(std::ios::badbit);
}

// The result is lost here; a caller that must know whether the data arrived calls close() first.
FileOutput::~FileOutput() { buffer_.finish(); }

bool FileOutput::close() {
    // finish() comes first so that it runs even on a stream already failed. A second close() finds
    // the file closed and returns false.
    const bool ok = buffer_.finish() && good();
    if (!ok) setstate(std::ios::badbit);
    return ok;
}

}  // namespace kv::os
