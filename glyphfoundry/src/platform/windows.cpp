// The platform module on Windows.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/files.hpp"
#include "platform/memory.hpp"

namespace glyph::platform {

// --- Memory ---------------------------------------------------------------

void* map_pages(std::size_t size) noexcept {
    // Committed pages read as zeros and take memory once touched.
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_pages(void* pages, std::size_t /*size*/) noexcept { ::VirtualFree(pages, 0, MEM_RELEASE); }

// Windows' MEM_RESET keeps the old contents until the system reuses the
// pages, so discarded pages would not read as zeros; nothing is advised.
void advise_whole_pages(const void* /*begin*/, std::size_t /*size*/, PageAdvice /*advice*/) noexcept {}

void trim_heap() noexcept {}

// --- Files ----------------------------------------------------------------

namespace {

// The C library's error number for a Windows error code.
int error_number(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CURRENT_DIRECTORY:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_BAD_PATHNAME:
        case ERROR_NO_UNICODE_TRANSLATION:
            return EINVAL;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOTSUP;
        default:
            return EIO;
    }
}

int last_error() { return error_number(::GetLastError()); }

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.handle()); }

// The UTF-16 form of a UTF-8 path; empty when it is not valid UTF-8.
std::wstring wide(const std::string& path) {
    if (path.empty() || path.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                             static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                          result.data(), length);
    return result;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Opened open_file(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    const std::wstring name = wide(path);
    if (name.empty()) return {File(), path.empty() ? ENOENT : EINVAL};
    // Not inherited by child processes, as O_CLOEXEC on POSIX.
    HANDLE opened = ::CreateFileW(name.c_str(), access, SHARE_ALL, nullptr, disposition, flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return {File(), last_error()};
    return {File(reinterpret_cast<File::Handle>(opened)), 0};
}

}  // namespace

int File::close() noexcept {
    if (handle_ == NONE) return 0;
    return ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, NONE))) ? 0 : last_error();
}

Opened open_for_reading(const std::string& path) {
    // Backup semantics open a folder too, so that it is reported as one.
    return open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS);
}

int status_of(const File& file, FileStatus& status) {
    if (::GetFileType(handle_of(file)) != FILE_TYPE_DISK) {
        status.kind = FileKind::Other;  // a console, a pipe, a device
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle_of(file), &information)) return last_error();
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status.kind = FileKind::Directory;
        return 0;
    }
    status.kind = FileKind::Regular;
    status.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return 0;
}

Transfer read_some(const File& file, void* buffer, std::size_t size) {
    const DWORD asked = static_cast<DWORD>(size < (DWORD{1} << 30) ? size : (DWORD{1} << 30));
    DWORD count = 0;
    if (!::ReadFile(handle_of(file), buffer, asked, &count, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
        return {0, error_number(error)};
    }
    return {count, 0};
}

Opened create_or_truncate(const std::string& path) {
    return open_file(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

Opened create_new(const std::string& path) {
    return open_file(path, GENERIC_WRITE | DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
}

// Windows has no file without a name: the caller makes a named one.
File create_unnamed(const std::string& /*directory*/) { return File(); }

int name_unnamed(const File& /*file*/, const std::string& /*path*/) { return ENOTSUP; }

int write_all(const File& file, std::string_view data) {
    while (!data.empty()) {
        const DWORD asked = static_cast<DWORD>(data.size() < (DWORD{1} << 30) ? data.size() : (DWORD{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(handle_of(file), data.data(), asked, &written, nullptr)) return last_error();
        if (written == 0) return EIO;
        data.remove_prefix(written);
    }
    return 0;
}

void start_writeback(const File& /*file*/) noexcept {}

int sync(const File& file) noexcept {
    if (::FlushFileBuffers(handle_of(file))) return 0;
    const DWORD error = ::GetLastError();
    // A console or pipe has nothing to flush.
    return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION ? 0 : error_number(error);
}

std::string_view directory_of(std::string_view path) {
    // A drive stays part of the folder, so that a new file made there is on
    // the same volume as `path` (a rename cannot cross volumes): "C:\a.svg"
    // is in "C:\", and "C:a.svg" in "C:" (with a name appended, C's root:
    // the same volume).
    const std::size_t root = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    const std::size_t slash = path.find_last_of(PATH_SEPARATORS);
    if (slash == std::string_view::npos || slash < root) return root != 0 ? path.substr(0, root) : ".";
    return slash == root ? path.substr(0, slash + 1) : path.substr(0, slash);
}

// Symbolic links are rare on Windows and need a privilege to make: the name
// given is the one replaced.
std::string follow_links(std::string path) { return path; }

PathStatus path_status(const std::string& path) {
    PathStatus result;
    const std::wstring name = wide(path);
    if (name.empty()) {
        result.error = path.empty() ? ENOENT : EINVAL;
        return result;
    }
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        result.error = last_error();
        return result;
    }
    result.exists = true;
    // A device name (NUL, CON) reports attributes too; only a file on a disk is regular.
    Opened probe = open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    const bool on_disk = probe.file && ::GetFileType(handle_of(probe.file)) == FILE_TYPE_DISK;
    constexpr DWORD NOT_A_FILE = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    result.regular = on_disk && (attributes & NOT_A_FILE) == 0;
    result.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    return result;
}

// A new file takes the folder's inherited permissions, as the old one did.
void take_over_attributes(const File& /*file*/, const PathStatus& /*replaced*/) noexcept {}

int replace(const std::string& from, const std::string& to) noexcept {
    try {
        const std::wstring source = wide(from);
        const std::wstring target = wide(to);
        if (source.empty() || target.empty()) return EINVAL;
        // One rename in the file system, which replaces an existing target
        // atomically; with MOVEFILE_WRITE_THROUGH it returns once the rename
        // is on the disk. (ReplaceFileW would keep the old file's attributes,
        // but takes several steps, between which the name can be missing.)
        // A virus scanner or indexer may hold either file open for a moment
        // after it was written: a refusal is retried for about a second.
        constexpr int ATTEMPTS = 10;
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                return 0;
            }
            error = ::GetLastError();
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
            ::Sleep(static_cast<DWORD>(20 * (attempt + 1)));
        }
        return error_number(error);
    } catch (...) {  // std::bad_alloc of the wide names
        return ENOMEM;
    }
}

void remove(const std::string& path) noexcept {
    try {
        const std::wstring name = wide(path);
        if (!name.empty()) ::DeleteFileW(name.c_str());
    } catch (...) {
    }
}

long process_id() noexcept { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace glyph::platform

#endif  // _WIN32
