#pragma once
// Files through the operating system: opening, reading, writing, making the
// written data durable, and putting a complete new file in place of an old
// one in one atomic step. posix.cpp and windows.cpp implement it; nothing
// else includes a system header.
//
// Paths are UTF-8. A failure is reported as the C library's error number
// (ENOENT, EACCES, ... of <cerrno>) on every platform, so that callers
// describe it with std::generic_category() and Python raises the matching
// OSError subclass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace glyph::platform {

// A move-only owner of one open file: a descriptor on POSIX, a handle on Windows.
class File {
public:
    using Handle = std::intptr_t;
    static constexpr Handle NONE = -1;

    File() = default;
    explicit File(Handle handle) : handle_(handle) {}
    File(File&& other) noexcept : handle_(std::exchange(other.handle_, NONE)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            static_cast<void>(close());
            handle_ = std::exchange(other.handle_, NONE);
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { static_cast<void>(close()); }

    explicit operator bool() const { return handle_ != NONE; }
    Handle handle() const { return handle_; }
    // Closes the file (if open): 0, or the error number of a failed close,
    // where written data may not have reached the file. Interrupted closes
    // count as done.
    int close() noexcept;

private:
    Handle handle_ = NONE;
};

// An opened file, or the error number that kept it from opening.
struct Opened {
    File file;
    int error = 0;
};

// The count of bytes a read or write moved, or the error number.
struct Transfer {
    std::size_t count = 0;
    int error = 0;
};

// --- Reading --------------------------------------------------------------

// Opens for reading without waiting for a writer (a FIFO opens at once).
Opened open_for_reading(const std::string& path);

enum class FileKind { Regular, Directory, Other };

struct FileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;  // of a regular file
};

// 0 and the open file's status, or the error number.
int status_of(const File& file, FileStatus& status);

// Reads up to `size` bytes (count 0 at the end), retrying interrupted reads.
Transfer read_some(const File& file, void* buffer, std::size_t size);

// --- Writing --------------------------------------------------------------

// Creates the file or empties the existing one; 0666 less the umask on POSIX.
Opened create_or_truncate(const std::string& path);

// Creates a new file at `path`, failing with EEXIST where one exists.
Opened create_new(const std::string& path);

// A new file in `directory` with no name, which a killed process cannot leave
// behind (Linux's O_TMPFILE); a closed File where the system has none.
File create_unnamed(const std::string& directory);

// Gives a file from create_unnamed() the name `path`: 0, or the error number
// (EEXIST where the name is taken).
int name_unnamed(const File& file, const std::string& path);

// Writes all of `data`, retrying interrupted writes: 0 or the error number.
int write_all(const File& file, std::string_view data);

// Asks the system to start writing the file's data out now, so that a later
// sync() has little left to do. Only a hint: ignored where refused.
void start_writeback(const File& file) noexcept;

// Makes the file's data durable: on the medium, not only handed to the disk
// (F_FULLFSYNC on macOS, FlushFileBuffers on Windows). 0 or the error number.
int sync(const File& file) noexcept;

// --- Names ----------------------------------------------------------------

// The separators of path components on this system.
#if defined(_WIN32)
inline constexpr std::string_view PATH_SEPARATORS = "/\\";
#else
inline constexpr std::string_view PATH_SEPARATORS = "/";
#endif

// The folder that holds the last component of `path` ("." for a bare name).
std::string_view directory_of(std::string_view path);

// The file a path names after following every symbolic link in its last
// component (a dangling link names the file it would create); the path
// itself when it is no link or cannot be read.
std::string follow_links(std::string path);

// What is at a path, the path itself (a link is not followed).
struct PathStatus {
    bool exists = false;
    int error = 0;           // why it cannot be looked at, when !exists
    bool regular = false;    // a regular file
    bool writable = false;   // which this process may write
    std::uint32_t mode = 0;  // permission bits, POSIX only
    std::int64_t owner = -1, group = -1;  // POSIX only
};
PathStatus path_status(const std::string& path);

// Makes a new file look like the one it is to replace: the same permission
// bits and, where allowed, owner. Nothing where the system keeps these apart
// from the name (Windows).
void take_over_attributes(const File& file, const PathStatus& replaced) noexcept;

// Puts the closed file `from` in place of `to` in one atomic step: a reader
// sees the old file or the new one, never neither nor a part. Then makes the
// change durable as far as the system allows. 0 or the error number.
int replace(const std::string& from, const std::string& to) noexcept;

// Removes a name; a failure is ignored.
void remove(const std::string& path) noexcept;

// This process's ID.
long process_id() noexcept;

}  // namespace glyph::platform
