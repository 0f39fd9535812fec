#include "threads.hpp"

#include <cstdlib>
#include <string_view>

namespace pixmorf {

std::optional<unsigned> thread_count_setting(const char* value) {
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    if (count == 0) return std::nullopt;
    return std::min(count, MAX_WORKER_THREADS);
}

unsigned available_threads() {
    // Read once: the environment may change while conversions run on other
    // threads, and getenv is not safe against a concurrent setenv.
    static const unsigned count = [] {
        if (const auto setting = thread_count_setting(std::getenv(THREADS_VARIABLE))) return *setting;
        return std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKER_THREADS);
    }();
    return count;
}

}  // namespace pixmorf
