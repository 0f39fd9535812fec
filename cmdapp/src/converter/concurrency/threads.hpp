#pragma once
// The helper threads of a conversion live in this folder, and all of them
// keep one contract:
//
//   A parallel run gives exactly what the serial order gives, failures
//   included. Work that can fail differently in parallel (a shared budget
//   charged in another order, output that must stop at the first failing
//   piece) is run again in the serial order after a parallel failure, and
//   that run's result or failure is the one reported.
//
// Only the calling thread asks the interruption check; helper threads end
// when the calling thread unwinds. Helper threads wait on condition
// variables, never by polling.
//
// How many threads a parallel phase may use is decided in this folder alone:
// here the most, the hardware's count, at most MAX_WORKER_THREADS, or the
// count the environment variable PIXMORF_NUM_THREADS gives (see
// available_threads()); in thread_plan.hpp how many each phase takes.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "interruption.hpp"

namespace pixmorf {

inline constexpr unsigned MAX_WORKER_THREADS = 8;
inline constexpr const char* THREADS_VARIABLE = "PIXMORF_NUM_THREADS";

// The thread count `value` (a PIXMORF_NUM_THREADS setting) asks for: a
// decimal number from 1 to MAX_WORKER_THREADS (larger ones are capped), or
// nothing for no value or one that is no such number (then ignored).
std::optional<unsigned> thread_count_setting(const char* value);

// The threads a parallel phase may use, the calling one included: the
// PIXMORF_NUM_THREADS setting when valid (1: no helper threads at all), else
// as many as the hardware runs at once (1 when unknown), at most
// MAX_WORKER_THREADS. The variable is read once, at the first conversion.
unsigned available_threads();

// Calls work(i) for every i in [0, count) on up to `thread_count` threads, the
// calling thread being one of them, and returns the results in index order.
// With one thread (or at most one index) it is a plain loop on the caller's
// thread.
//
// Indices are handed out in increasing order and a call, once started, always
// runs to its end. When a call throws, no thread starts a further index, and
// after all threads have finished the exception of the lowest failing index is
// rethrown. Every index below the highest one started has then run, so as long
// as the calls do not depend on each other it is the exception that the plain
// loop throws. No exception leaves a thread. A thread that cannot be started
// leaves its share to the others.
//
// `work` is called from several threads at once; the result type must be
// default-constructible and movable.
//
// With `make_state`, each thread makes itself a state before the first index
// it runs, and work(state, i) is called: scratch that a thread reuses from
// index to index, such as a decompression context. A failure to make it is
// a failure of that index.
template <class MakeState, class Work>
auto map_indices_in_order(std::size_t count, unsigned thread_count, MakeState&& make_state, Work&& work)
    -> std::vector<std::invoke_result_t<Work&, std::invoke_result_t<MakeState&>&, std::size_t>> {
    using State = std::invoke_result_t<MakeState&>;
    using Result = std::invoke_result_t<Work&, State&, std::size_t>;
    static_assert(std::is_default_constructible_v<Result>, "results are stored in place by index");
    std::vector<Result> results(count);
    const std::size_t threads = std::min<std::size_t>(thread_count, count);
    if (threads <= 1) {
        if (count == 0) return results;
        State state = make_state();
        for (std::size_t i = 0; i < count; ++i) results[i] = work(state, i);
        return results;
    }

    struct IndexFailure {
        std::size_t index = SIZE_MAX;
        std::exception_ptr error;
    };
    std::vector<IndexFailure> failures(threads);  // one slot per thread: no lock needed
    std::atomic<std::size_t> next_index{0};
    std::atomic<bool> failed{false};

    auto run = [&](std::size_t thread) noexcept {
        std::optional<State> state;
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t i = next_index.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            try {
                if (!state) state.emplace(make_state());
                results[i] = work(*state, i);
            } catch (...) {
                failures[thread] = {i, std::current_exception()};
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };

    {
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(threads - 1);
            for (std::size_t thread = 1; thread < threads; ++thread) helpers.emplace_back(run, thread);
        } catch (...) {
            // Out of threads or memory: the threads started so far (at least
            // the calling one) do all the work.
        }
        run(0);
    }  // joins the helpers; their writes are visible from here on

    const auto first_failure = std::min_element(
        failures.begin(), failures.end(), [](const IndexFailure& a, const IndexFailure& b) { return a.index < b.index; });
    if (first_failure->error) std::rethrow_exception(first_failure->error);
    return results;
}

template <class Work>
auto map_indices_in_order(std::size_t count, unsigned thread_count, Work&& work)
    -> std::vector<std::invoke_result_t<Work&, std::size_t>> {
    struct NoState {};
    return map_indices_in_order(
        count, thread_count, [] { return NoState{}; }, [&work](NoState&, std::size_t i) { return work(i); });
}

// Runs `parallel`, which answers nothing when it failed; then (or when it
// throws anything but an interruption) runs `serial`, whose result and
// failure are then the ones given. This is the contract above for work whose
// parallel failure may differ from the serial one.
template <class Parallel, class Serial>
auto parallel_else_serial(Parallel&& parallel, Serial&& serial) -> std::invoke_result_t<Serial&> {
    try {
        if (auto result = parallel()) return std::move(*result);
    } catch (const glyph::Interrupted&) {
        throw;
    } catch (...) {
    }
    return serial();
}

// The interruption check of work spread over threads: only the thread that
// made it asks (the contract above). The others finish what they are doing
// and start nothing further once the calling thread has stopped.
class CallerCheck {
public:
    explicit CallerCheck(const glyph::Interruption& interruption)
        : interruption_(interruption), caller_(std::this_thread::get_id()) {}

    // Asks the interruption on the calling thread; nothing elsewhere.
    void check() const {
        if (on_caller()) interruption_.check();
    }
    // For work that asks an interruption itself (inside a huge outline): the
    // calling thread's on that thread, one that never stops on the others.
    const glyph::Interruption& for_this_thread() const { return on_caller() ? interruption_ : never_; }

private:
    bool on_caller() const { return std::this_thread::get_id() == caller_; }

    const glyph::Interruption& interruption_;
    const glyph::Interruption never_;
    std::thread::id caller_;
};

}  // namespace pixmorf
