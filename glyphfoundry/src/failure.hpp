#pragma once
// Internal stops: a broken invariant or an exhausted limit ends the whole
// conversion with a fixed message, as the one exception type below. Expected
// failures (an undecodable picture, say) never travel this way. The binding
// layer turns the exception into the Python internal-failure exception, or
// MemoryError for a limit; the only other code that catches it is the
// parallel work that hands a failure to the run in order.
#include <cstdint>
#include <exception>
#include <string>

namespace glyph {

enum class FailureCause : std::uint8_t {
    BrokenInvariant,
    // A conversion that would need more memory than a set bound.
    MemoryLimit,
};

struct InternalFailure : std::exception {
    std::string message;
    std::string where;  // "file:line (function)" of the stop
    FailureCause cause = FailureCause::BrokenInvariant;
    InternalFailure(std::string message_, std::string where_, FailureCause cause_ = FailureCause::BrokenInvariant)
        : message(std::move(message_)), where(std::move(where_)), cause(cause_) {}
    const char* what() const noexcept override { return message.c_str(); }
};

// The default arguments record the caller's place (builtins that both GCC and
// clang provide; clang 14 lacks std::source_location with libstdc++).
[[noreturn]] void stop(std::string message, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE(), const char* function = __builtin_FUNCTION());

// Stops for an exhausted memory bound.
[[noreturn]] void stop_at_limit(std::string message, const char* file = __builtin_FILE(),
                                int line = __builtin_LINE(), const char* function = __builtin_FUNCTION());

}  // namespace glyph
