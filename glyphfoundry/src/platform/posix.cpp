// The platform module on POSIX systems: Linux (glibc and musl) and macOS.
#if !defined(_WIN32)

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on the GNU C library
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/files.hpp"
#include "platform/memory.hpp"

namespace glyph::platform {

// --- Memory ---------------------------------------------------------------

void* map_pages(std::size_t size) noexcept {
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void unmap_pages(void* pages, std::size_t size) noexcept { ::munmap(pages, size); }

void advise_whole_pages(const void* begin, std::size_t size, PageAdvice advice) noexcept {
#if defined(__linux__)
    // Linux 5.14 and later; older kernels answer EINVAL, which is ignored.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    // macOS's MADV_DONTNEED may keep the old contents, and it has no
    // populating advice: only Linux follows these exactly.
    const int linux_advice = advice == PageAdvice::Discard ? MADV_DONTNEED : MADV_POPULATE_WRITE;
    constexpr std::uintptr_t PAGE = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t last = (start + size) & ~(PAGE - 1);
    if (first >= last) return;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): madvise takes an address.
    static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, linux_advice));
#else
    static_cast<void>(begin);
    static_cast<void>(size);
    static_cast<void>(advice);
#endif
}

void trim_heap() noexcept {
#if defined(__GLIBC__)
    // Also releases the free pages in the middle of an arena, not only at its top.
    static_cast<void>(::malloc_trim(0));
#endif
}

// --- Files ----------------------------------------------------------------

namespace {

int descriptor(const File& file) { return static_cast<int>(file.handle()); }

Opened opened(int descriptor) {
    if (descriptor < 0) return {File(), errno};
    return {File(descriptor), 0};
}

}  // namespace

int File::close() noexcept {
    if (handle_ == NONE) return 0;
    // Linux closes the descriptor even when close() is interrupted: no retry.
    if (::close(static_cast<int>(std::exchange(handle_, NONE))) != 0 && errno != EINTR) return errno;
    return 0;
}

Opened open_for_reading(const std::string& path) {
    return opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

int status_of(const File& file, FileStatus& status) {
    struct stat found {};
    if (::fstat(descriptor(file), &found) != 0) return errno;
    status.kind = S_ISREG(found.st_mode) ? FileKind::Regular
                  : S_ISDIR(found.st_mode) ? FileKind::Directory
                                           : FileKind::Other;
    status.size = found.st_size < 0 ? 0 : static_cast<std::uint64_t>(found.st_size);
    if (status.kind == FileKind::Regular && found.st_size < 0) status.kind = FileKind::Other;
    return 0;
}

Transfer read_some(const File& file, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(descriptor(file), buffer, size);
        if (count >= 0) return {static_cast<std::size_t>(count), 0};
        if (errno != EINTR) return {0, errno};
    }
}

Opened create_or_truncate(const std::string& path) {
    return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

Opened create_new(const std::string& path) {
    return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

File create_unnamed(const std::string& directory) {
#if defined(O_TMPFILE)
    const int created = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (created >= 0) return File(created);
#else
    static_cast<void>(directory);
#endif
    return File();
}

int name_unnamed(const File& file, const std::string& path) {
#if defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
    // An empty path needs a privilege; the file's entry under /proc does not.
    if (::linkat(descriptor(file), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    const std::string proc_path = "/proc/self/fd/" + std::to_string(descriptor(file));
    if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
#else
    static_cast<void>(file);
    static_cast<void>(path);
    return ENOTSUP;
#endif
}

int write_all(const File& file, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor(file), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

void start_writeback(const File& file) noexcept {
#if defined(__linux__)
    // A pipe or device refuses it.
    [[maybe_unused]] const int started = ::sync_file_range(descriptor(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(file);
#endif
}

int sync(const File& file) noexcept {
#if defined(__APPLE__)
    // macOS's fsync() only hands the data to the drive, which may keep it in
    // its cache past a power cut; F_FULLFSYNC flushes that too. File systems
    // without it (network shares) get the plain fsync().
    if (::fcntl(descriptor(file), F_FULLFSYNC) == 0) return 0;
#endif
    return ::fsync(descriptor(file)) == 0 ? 0 : errno;
}

std::string_view directory_of(std::string_view path) {
    const std::size_t slash = path.find_last_of(PATH_SEPARATORS);
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string follow_links(std::string path) {
    constexpr int MAX_LINKS = 40;  // as Linux's limit: a loop ends here
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') target = std::string(directory_of(path)) + "/" + target;
        path = std::move(target);
    }
    return path;
}

PathStatus path_status(const std::string& path) {
    PathStatus result;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        result.error = errno;
        return result;
    }
    result.exists = true;
    result.regular = S_ISREG(status.st_mode);
    result.writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    result.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    result.owner = static_cast<std::int64_t>(status.st_uid);
    result.group = static_cast<std::int64_t>(status.st_gid);
    return result;
}

void take_over_attributes(const File& file, const PathStatus& replaced) noexcept {
    if (!replaced.exists) return;
    const auto owner = static_cast<uid_t>(replaced.owner);
    const auto group = static_cast<gid_t>(replaced.group);
    if (owner != ::geteuid() || group != ::getegid()) {
        // Only a privileged process may give a file away; otherwise it stays ours.
        [[maybe_unused]] const int given_away = ::fchown(descriptor(file), owner, group);
    }
    ::fchmod(descriptor(file), static_cast<mode_t>(replaced.mode));
}

int replace(const std::string& from, const std::string& to) noexcept {
    // rename() is atomic on POSIX: `to` names the old file or the new one.
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    // The new name is durable once the directory is synced. The rename took
    // place either way, and the file is whole either way: a failure is ignored.
    try {
        const std::string directory(directory_of(to));
        const int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (handle >= 0) {
            const File held(handle);
            static_cast<void>(::fsync(handle));
        }
    } catch (...) {  // std::bad_alloc of the directory's name
    }
    return 0;
}

void remove(const std::string& path) noexcept { ::unlink(path.c_str()); }

long process_id() noexcept { return static_cast<long>(::getpid()); }

}  // namespace glyph::platform

#endif  // !_WIN32
