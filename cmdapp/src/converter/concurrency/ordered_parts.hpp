#pragma once
// Writing a long sequence of items as text on several threads, a window at a
// time, by the contract of threads.hpp: what reaches the output is what the
// serial order writes, failures included.
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "converter/concurrency/threads.hpp"

namespace pixmorf {

// Writes the items [0, count) in order, a window at a time; `check` is asked
// before each window. The window [first, window_end(first)) is cut into
// parts at split(first, end) (part i is [bounds[i], bounds[i + 1])), which
// are written on up to `threads` threads, write_part(state, first, end) each
// into a text of its own; each thread makes its state with make_state()
// before its first part. The window's texts then go to emit(texts, first,
// end), in order. When a part fails, or memory runs short, the window is
// written again by write_serially(first, end): the items before the failure
// are written, and the failure is the one the serial order meets (or one
// that comes first). Text is held for one window at most.
template <class WindowEnd, class Split, class MakeState, class WritePart, class Emit, class WriteSerially>
void write_windows_in_order(std::size_t count, unsigned threads, const CallerCheck& check, WindowEnd&& window_end,
                            Split&& split, MakeState&& make_state, WritePart&& write_part, Emit&& emit,
                            WriteSerially&& write_serially) {
    using State = std::invoke_result_t<MakeState&>;
    using Texts = std::vector<std::invoke_result_t<WritePart&, State&, std::size_t, std::size_t>>;
    for (std::size_t first = 0; first < count;) {
        check.check();
        const std::size_t end = window_end(first);
        const std::vector<std::size_t> bounds = split(first, end);
        // The parts' texts, or none once the window was written serially.
        std::optional<Texts> texts = parallel_else_serial(
            [&]() -> std::optional<std::optional<Texts>> {
                return std::optional<Texts>(
                    map_indices_in_order(bounds.size() - 1, threads, make_state, [&](State& state, std::size_t part) {
                        return write_part(state, bounds[part], bounds[part + 1]);
                    }));
            },
            [&]() -> std::optional<Texts> {
                write_serially(first, end);
                return std::nullopt;
            });
        // Outside the retry: a failure of the output itself is not redone.
        if (texts) emit(*texts, first, end);
        first = end;
    }
}

}  // namespace pixmorf
