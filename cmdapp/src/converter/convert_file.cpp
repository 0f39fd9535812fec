#include "convert_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>
#include <variant>

#include "converter/convert.hpp"
#include "converter/unique_fd.hpp"
#include "failure.hpp"

namespace pixmorf {

namespace {

Failure cannot_create_output(int error) { return {FailureKind::Unwritable, "Cannot create output file.", error}; }

[[noreturn]] void stop_write_failed(int error) {
    try {
        glyph::stop("failed to write file.: " + std::system_category().message(error));
    } catch (glyph::InternalFailure& stopped) {
        throw WriteFailed(std::move(stopped.message), std::move(stopped.where), error);
    }
}

// An open output file, written through a buffer.
class FileSink {
public:
    explicit FileSink(int descriptor) : descriptor_(descriptor) { buffer_.reserve(CAPACITY); }

    void write(std::string_view piece) {
        if (buffer_.size() + piece.size() > CAPACITY) flush();
        if (piece.size() >= CAPACITY) {
            write_all(piece);
        } else {
            buffer_.append(piece);
        }
    }

    void flush() {
        write_all(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t CAPACITY = 64 * 1024;

    void write_all(std::string_view data) {
        while (!data.empty()) {
            const ssize_t written = ::write(descriptor_, data.data(), data.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                stop_write_failed(errno);
            }
            if (written == 0) stop_write_failed(EIO);
            data.remove_prefix(static_cast<std::size_t>(written));
            unsynced_ += static_cast<std::size_t>(written);
        }
        // Start writing the file out now and then, so that the final fsync
        // (which cannot be interrupted) has little left to do. Only a hint:
        // a pipe or device refuses it.
        if (unsynced_ >= BYTES_BETWEEN_WRITEBACKS) {
            unsynced_ = 0;
            [[maybe_unused]] const int started = ::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }

    static constexpr std::size_t BYTES_BETWEEN_WRITEBACKS = std::size_t{8} << 20;
    int descriptor_;
    std::string buffer_;
    std::size_t unsynced_ = 0;  // bytes written since writing out was last started
};

void write_document(const SvgDocument& document, int descriptor, RenderOptions options,
                    const glyph::Interruption& interruption, ThreadPlan threads) {
    FileSink sink(descriptor);
    render_svg(document, [&sink](std::string_view piece) { sink.write(piece); }, threads, options, interruption);
    sink.flush();
}

void close_written(UniqueFd file) {
    if (::close(file.release()) != 0 && errno != EINTR) stop_write_failed(errno);
}

std::string_view directory_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names after following every symbolic link in its last
// component (a dangling link names the file it would create); the path
// itself when it is no link or cannot be read.
std::string follow_links(std::string path) {
    constexpr int MAX_LINKS = 40;  // as the kernel's limit: a loop ends here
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

// A name for a new file in `directory` that is unlikely to be taken. It
// carries the writer's process ID, so that a parent whose worker process was
// killed while writing can find and remove what the worker left.
std::string temporary_name(const std::string& directory, std::random_device& entropy) {
    char name[48];
    std::snprintf(name, sizeof name, "/%s%ld-%08x.tmp", TEMPORARY_PREFIX, static_cast<long>(::getpid()),
                  static_cast<unsigned>(entropy()));
    return directory + name;
}

constexpr int NAME_ATTEMPTS = 100;

// Removes the named file when it goes, unless it was put in place.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : path_(std::move(path)) {}
    TemporaryName(TemporaryName&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TemporaryName& operator=(TemporaryName&&) = delete;
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void put_in_place() { path_.clear(); }

private:
    std::string path_;
};

// Gives an unnamed file (O_TMPFILE) a new name in `directory`; nothing where
// the system cannot (no /proc, no privilege for an empty path).
std::optional<TemporaryName> name_unnamed_file(int descriptor, const std::string& directory) {
    std::random_device entropy;
    const std::string proc_path = "/proc/self/fd/" + std::to_string(descriptor);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string path = temporary_name(directory, entropy);
        if (::linkat(descriptor, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return std::optional<TemporaryName>(std::in_place, std::move(path));
        }
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

// A new named file in `directory`: its path and the open file.
std::optional<std::pair<std::string, UniqueFd>> open_named_file(const std::string& directory) {
    std::random_device entropy;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string path = temporary_name(directory, entropy);
        UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file) return std::pair(std::move(path), std::move(file));
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

void sync_directory(const std::string& directory) {
    const UniqueFd handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle) ::fsync(handle.get());  // the rename is durable or not; the file is whole either way
}

// Makes the new file look like the one it replaces: the same permission
// bits (a new output keeps 0666 less the umask) and, where allowed, owner.
void take_over_attributes(int descriptor, const std::optional<struct stat>& replaced) {
    if (!replaced) return;
    if (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid()) {
        // Only a privileged process may give a file away; otherwise it stays ours.
        [[maybe_unused]] const int given_away = ::fchown(descriptor, replaced->st_uid, replaced->st_gid);
    }
    ::fchmod(descriptor, replaced->st_mode & 07777);
}

void write_and_sync(const SvgDocument& document, int descriptor, const std::optional<struct stat>& replaced,
                    RenderOptions options, const glyph::Interruption& interruption, ThreadPlan threads) {
    take_over_attributes(descriptor, replaced);
    write_document(document, descriptor, options, interruption, threads);
    if (::fsync(descriptor) != 0) stop_write_failed(errno);
}

// Writes the document completely into a new file beside `target`, then puts
// it in place of `target` in one rename: a failed or killed write leaves any
// earlier file as it was, and no new file behind. False when no new file can
// be made there.
bool replace_file(const SvgDocument& document, const std::string& target,
                  const std::optional<struct stat>& replaced, RenderOptions options,
                  const glyph::Interruption& interruption, ThreadPlan threads) {
    const std::string directory(directory_of(target));
    // Preferably a file without a name until it is complete, which a killed
    // process cannot leave behind.
    std::optional<TemporaryName> name;
    UniqueFd file(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file) {
        write_and_sync(document, file.get(), replaced, options, interruption, threads);
        if (auto linked = name_unnamed_file(file.get(), directory)) {
            name.emplace(std::move(*linked));
        } else {
            file.reset();
        }
    }
    if (!file) {
        auto named = open_named_file(directory);
        if (!named) return false;
        name.emplace(std::move(named->first));
        file = std::move(named->second);
        write_and_sync(document, file.get(), replaced, options, interruption, threads);
    }
    close_written(std::move(file));
    interruption.check_now();  // a stop asked for while the file was written and synced
    if (::rename(name->path().c_str(), target.c_str()) != 0) stop_write_failed(errno);
    name->put_in_place();
    sync_directory(directory);
    return true;
}

// Rendering stops at the first sub-path it cannot write; find that stop, in
// rendering order, before the file is created.
void check_renderable(const SvgDocument& document) {
    for (const SvgShape& shape : document.paths) document.path_text.check_writable(shape.path);
}

}  // namespace

Status write_svg_file(const SvgDocument& document, const std::string& output_path, RenderOptions options,
                      const glyph::Interruption& interruption, ThreadPlan threads) {
    check_renderable(document);
    // A name with a NUL byte would silently open a shorter name.
    if (output_path.find('\0') != std::string::npos) return cannot_create_output(EINVAL);
    // A regular file, or none yet, is replaced whole; anything else (a
    // terminal, /dev/null, a FIFO) is written in place, since renaming over
    // it would not reach its reader.
    const std::string target = follow_links(output_path);
    struct stat status {};
    std::optional<struct stat> replaced;
    bool replaceable = !target.empty() && target.back() != '/';
    if (::lstat(target.c_str(), &status) == 0) {
        replaced = status;
        // A file we may not write stays as it is ("Cannot create output file.").
        replaceable = replaceable && S_ISREG(status.st_mode) &&
                      ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
    } else {
        replaceable = replaceable && errno == ENOENT;
    }
    // Where no new file can be made beside it (a writable file in a folder
    // that is not), the file is written in place as before.
    if (replaceable && replace_file(document, target, replaced, options, interruption, threads)) return Done{};
    UniqueFd file(::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) return cannot_create_output(errno);
    write_document(document, file.get(), options, interruption, threads);
    close_written(std::move(file));
    return Done{};
}

Status convert_file(const std::string& input_path, const std::string& output_path, const Conversion& conversion) {
    Result<SvgDocument> document = convert(ImageFile{input_path}, conversion);
    if (!document) return std::move(document).failure();
    conversion.check();
    return write_svg_file(*document, output_path, conversion.settings.render, conversion.settings.interruption,
                          ThreadPlan::of(conversion));
}

}  // namespace pixmorf
