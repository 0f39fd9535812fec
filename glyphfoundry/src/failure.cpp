#include "failure.hpp"

#include <array>
#include <string_view>

namespace glyph {

namespace {

// The file's path from the top of the source tree: the compiler records the
// absolute path of the build machine, which means nothing to the reader of a
// diagnostic elsewhere (and a header's path may still hold "../" steps).
std::string_view source_relative(std::string_view file) {
    constexpr std::array<std::string_view, 2> TOP_DIRECTORIES = {"glyphfoundry/src/", "cmdapp/src/"};
    std::size_t start = std::string_view::npos;
    for (std::string_view top : TOP_DIRECTORIES) {
        const std::size_t found = file.rfind(top);
        if (found != std::string_view::npos && (found == 0 || file[found - 1] == '/') &&
            (start == std::string_view::npos || found > start)) {
            start = found;
        }
    }
    return start == std::string_view::npos ? file : file.substr(start);
}

std::string place(const char* file, int line, const char* function) {
    return std::string(source_relative(file)) + ":" + std::to_string(line) + " (" + function + ")";
}

}  // namespace

void stop(std::string message, const char* file, int line, const char* function) {
    throw InternalFailure(std::move(message), place(file, line, function));
}

void stop_at_limit(std::string message, const char* file, int line, const char* function) {
    throw InternalFailure(std::move(message), place(file, line, function), FailureCause::MemoryLimit);
}

}  // namespace glyph
