#pragma once
// How the caller of a long conversion asks it to stop early (Ctrl-C): a check
// that the work calls at regular points on the thread that started it. Helper
// threads never call it; they stop when the starting thread unwinds.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace glyph {

// Thrown out of the work when the check reported that it must stop. What
// made it stop (a pending Python exception, say) is the caller's to report.
struct Interrupted : std::exception {
    const char* what() const noexcept override { return "interrupted"; }
};

class Interruption {
public:
    // Never stops the work.
    Interruption() = default;
    // `stop_requested` answers true when the work must stop. It may answer
    // from what it saw a moment ago (asking costs something); `stop_requested_now`,
    // when given, looks afresh, for the last check before a step that cannot
    // be undone.
    explicit Interruption(std::function<bool()> stop_requested, std::function<bool()> stop_requested_now = {})
        : stop_requested_(std::move(stop_requested)), stop_requested_now_(std::move(stop_requested_now)) {}

    // Throws Interrupted when a stop was requested.
    void check() const {
        if (stop_requested_ && stop_requested_()) throw Interrupted();
    }

    // The same, looking afresh: before an output file is put in place, so
    // that a stop asked for while it was written leaves no new file.
    void check_now() const {
        if (stop_requested_now_ ? stop_requested_now_() : stop_requested_ && stop_requested_()) throw Interrupted();
    }

private:
    std::function<bool()> stop_requested_;
    std::function<bool()> stop_requested_now_;
};

// Makes `values` hold `count` copies of `value`, asking `interruption`
// between chunks: filling the arrays of a large picture takes a noticeable
// time. The same capacity as a plain assignment.
template <class T>
void assign_interruptibly(std::vector<T>& values, std::size_t count, const T& value,
                          const Interruption& interruption) {
    constexpr std::size_t BYTES_BETWEEN_CHECKS = std::size_t{1} << 24;
    constexpr std::size_t CHUNK = std::max<std::size_t>(BYTES_BETWEEN_CHECKS / sizeof(T), 1);
    values.clear();
    values.reserve(count);
    while (values.size() < count) {
        interruption.check();
        values.resize(std::min(count, values.size() + CHUNK), value);
    }
}

}  // namespace glyph
