#include "convert_file.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>
#include <variant>

#include "converter/convert.hpp"
#include "failure.hpp"
#include "platform/files.hpp"

namespace pixmorf {

namespace {

using glyph::platform::File;

Failure cannot_create_output(int error) { return {FailureKind::Unwritable, "Cannot create output file.", error}; }

[[noreturn]] void stop_write_failed(int error) {
    try {
        glyph::stop("failed to write file.: " + std::generic_category().message(error));
    } catch (glyph::InternalFailure& stopped) {
        throw WriteFailed(std::move(stopped.message), std::move(stopped.where), error);
    }
}

// An open output file, written through a buffer.
class FileSink {
public:
    explicit FileSink(const File& file) : file_(file) { buffer_.reserve(CAPACITY); }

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
        if (const int error = glyph::platform::write_all(file_, data)) stop_write_failed(error);
        unsynced_ += data.size();
        // Start writing the file out now and then, so that the final sync
        // (which cannot be interrupted) has little left to do.
        if (unsynced_ >= BYTES_BETWEEN_WRITEBACKS) {
            unsynced_ = 0;
            glyph::platform::start_writeback(file_);
        }
    }

    static constexpr std::size_t BYTES_BETWEEN_WRITEBACKS = std::size_t{8} << 20;
    const File& file_;
    std::string buffer_;
    std::size_t unsynced_ = 0;  // bytes written since writing out was last started
};

void write_document(const SvgDocument& document, const File& file, RenderOptions options,
                    const glyph::Interruption& interruption, ThreadPlan threads) {
    FileSink sink(file);
    render_svg(document, [&sink](std::string_view piece) { sink.write(piece); }, threads, options, interruption);
    sink.flush();
}

void close_written(File file) {
    if (const int error = file.close()) stop_write_failed(error);
}

// A name for a new file in `directory` that is unlikely to be taken. It
// carries the writer's process ID, so that a parent whose worker process was
// killed while writing can find and remove what the worker left.
std::string temporary_name(const std::string& directory, std::random_device& entropy) {
    char name[48];
    std::snprintf(name, sizeof name, "/%s%ld-%08x.tmp", TEMPORARY_PREFIX, glyph::platform::process_id(),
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
        if (!path_.empty()) glyph::platform::remove(path_);
    }
    const std::string& path() const { return path_; }
    void put_in_place() { path_.clear(); }

private:
    std::string path_;
};

// Gives an unnamed file a new name in `directory`; nothing where the system
// cannot (no /proc, no privilege for an empty path).
std::optional<TemporaryName> name_unnamed_file(const File& file, const std::string& directory) {
    std::random_device entropy;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string path = temporary_name(directory, entropy);
        const int error = glyph::platform::name_unnamed(file, path);
        if (error == 0) return std::optional<TemporaryName>(std::in_place, std::move(path));
        if (error != EEXIST) break;
    }
    return std::nullopt;
}

// A new named file in `directory`: its path and the open file.
std::optional<std::pair<std::string, File>> open_named_file(const std::string& directory) {
    std::random_device entropy;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string path = temporary_name(directory, entropy);
        glyph::platform::Opened created = glyph::platform::create_new(path);
        if (created.file) return std::pair(std::move(path), std::move(created.file));
        if (created.error != EEXIST) break;
    }
    return std::nullopt;
}

// A new output keeps 0666 less the umask; a replacement looks like the file it replaces.
void write_and_sync(const SvgDocument& document, const File& file, const glyph::platform::PathStatus& replaced,
                    RenderOptions options, const glyph::Interruption& interruption, ThreadPlan threads) {
    glyph::platform::take_over_attributes(file, replaced);
    write_document(document, file, options, interruption, threads);
    if (const int error = glyph::platform::sync(file)) stop_write_failed(error);
}

// Writes the document completely into a new file beside `target`, then puts
// it in place of `target` in one rename: a failed or killed write leaves any
// earlier file as it was, and no new file behind. False when no new file can
// be made there.
bool replace_file(const SvgDocument& document, const std::string& target,
                  const glyph::platform::PathStatus& replaced, RenderOptions options,
                  const glyph::Interruption& interruption, ThreadPlan threads) {
    const std::string directory(glyph::platform::directory_of(target));
    // Preferably a file without a name until it is complete, which a killed
    // process cannot leave behind.
    std::optional<TemporaryName> name;
    File file = glyph::platform::create_unnamed(directory);
    if (file) {
        write_and_sync(document, file, replaced, options, interruption, threads);
        if (auto linked = name_unnamed_file(file, directory)) {
            name.emplace(std::move(*linked));
        } else {
            file = File();
        }
    }
    if (!file) {
        auto named = open_named_file(directory);
        if (!named) return false;
        name.emplace(std::move(named->first));
        file = std::move(named->second);
        write_and_sync(document, file, replaced, options, interruption, threads);
    }
    close_written(std::move(file));
    interruption.check_now();  // a stop asked for while the file was written and synced
    if (const int error = glyph::platform::replace(name->path(), target)) stop_write_failed(error);
    name->put_in_place();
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
    const std::string target = glyph::platform::follow_links(output_path);
    const glyph::platform::PathStatus replaced = glyph::platform::path_status(target);
    bool replaceable =
        !target.empty() && glyph::platform::PATH_SEPARATORS.find(target.back()) == std::string_view::npos;
    if (replaced.exists) {
        // A file we may not write stays as it is ("Cannot create output file.").
        replaceable = replaceable && replaced.regular && replaced.writable;
    } else {
        replaceable = replaceable && replaced.error == ENOENT;
    }
    // Where no new file can be made beside it (a writable file in a folder
    // that is not), the file is written in place as before.
    if (replaceable && replace_file(document, target, replaced, options, interruption, threads)) return Done{};
    glyph::platform::Opened created = glyph::platform::create_or_truncate(output_path);
    if (!created.file) return cannot_create_output(created.error);
    write_document(document, created.file, options, interruption, threads);
    close_written(std::move(created.file));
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
