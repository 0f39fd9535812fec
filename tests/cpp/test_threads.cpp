#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "converter/concurrency/ordered_parts.hpp"
#include "converter/concurrency/thread_plan.hpp"
#include "converter/concurrency/threads.hpp"
#include "interruption.hpp"

using pixmorf::map_indices_in_order;

namespace {

// Work of uneven length, so that threads finish their indices out of order.
std::string slow_text(std::size_t i) {
    volatile std::size_t sink = 0;
    for (std::size_t k = 0; k < (i * 7919) % 4000; ++k) sink = sink + k;
    return std::to_string(i * i);
}

struct FailureAt : std::runtime_error {
    std::size_t index;
    explicit FailureAt(std::size_t at) : std::runtime_error("failed at " + std::to_string(at)), index(at) {}
};

}  // namespace

TEST(MapIndicesInOrder, ResultsComeInIndexOrder) {
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
            const std::vector<std::string> results = map_indices_in_order(count, threads, slow_text);
            ASSERT_EQ(results.size(), count) << threads << " threads";
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(results[i], std::to_string(i * i)) << i;
        }
    }
}

TEST(MapIndicesInOrder, EveryIndexRunsOnce) {
    std::vector<std::atomic<int>> calls(5000);
    map_indices_in_order(calls.size(), 4, [&](std::size_t i) { return ++calls[i]; });
    for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i].load(), 1) << i;
}

// Every index from 300 on fails, and 300 takes longest to do so: the other
// threads fail meanwhile, at higher indices, with another exception type. The
// exception thrown is always that of index 300, as in a plain loop.
TEST(MapIndicesInOrder, RethrowsTheFailureOfTheLowestFailingIndex) {
    for (const unsigned threads : {1u, 2u, 4u}) {
        for (int round = 0; round < 20; ++round) {
            const auto work = [](std::size_t i) {
                if (i == 300) {
                    for (std::size_t k = 0; k < 50; ++k) slow_text(k);
                    throw FailureAt(i);
                }
                if (i > 300) throw std::logic_error("later index");
                return slow_text(i);
            };
            try {
                map_indices_in_order(3000, threads, work);
                ADD_FAILURE() << "no failure";
            } catch (const FailureAt& failure) {
                EXPECT_EQ(failure.index, 300u) << threads << " threads";
            } catch (const std::logic_error&) {
                ADD_FAILURE() << "the failure of a later index, " << threads << " threads";
            }
        }
    }
}

TEST(MapIndicesInOrder, StopsTakingIndicesAfterAFailure) {
    constexpr std::size_t COUNT = 200000;
    std::atomic<std::size_t> started{0};
    EXPECT_THROW(map_indices_in_order(COUNT, 4,
                                      [&](std::size_t i) {
                                          ++started;
                                          if (i == 10) throw std::runtime_error("stop");
                                          return slow_text(i);
                                      }),
                 std::runtime_error);
    EXPECT_LT(started.load(), COUNT / 2);
}

TEST(ThreadCountSetting, NumbersFromOneUpAreTakenAndCapped) {
    const struct {
        const char* value;
        std::optional<unsigned> count;
    } cases[] = {
        {nullptr, std::nullopt}, {"", std::nullopt},    {"0", std::nullopt},   {"-1", std::nullopt},
        {" 2", std::nullopt},    {"2 ", std::nullopt},  {"2x", std::nullopt},  {"1.5", std::nullopt},
        {"9999999999", std::nullopt},                   {"1", 1u},             {"3", 3u},
        {"007", 7u},             {"8", pixmorf::MAX_WORKER_THREADS},           {"64", pixmorf::MAX_WORKER_THREADS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pixmorf::thread_count_setting(c.value), c.count) << (c.value == nullptr ? "(unset)" : c.value);
    }
}

// A failing parallel run gives way to the run in order; an interruption
// does not, and a parallel success is kept.
TEST(ParallelElseSerial, TheSerialRunDecidesAfterAParallelFailure) {
    int serial_runs = 0;
    auto serial = [&] {
        ++serial_runs;
        return std::string("serial");
    };
    EXPECT_EQ(pixmorf::parallel_else_serial([] { return std::optional<std::string>("parallel"); }, serial), "parallel");
    EXPECT_EQ(pixmorf::parallel_else_serial([] { return std::optional<std::string>(); }, serial), "serial");
    EXPECT_EQ(pixmorf::parallel_else_serial(
                  []() -> std::optional<std::string> { throw std::runtime_error("budget charged out of order"); },
                  serial),
              "serial");
    EXPECT_EQ(serial_runs, 2);
    EXPECT_THROW(pixmorf::parallel_else_serial([]() -> std::optional<std::string> { throw glyph::Interrupted(); },
                                               serial),
                 glyph::Interrupted);
    EXPECT_EQ(serial_runs, 2);
}

// Each thread makes its own state once and reuses it for all the indices it
// runs: a state is never shared, and no thread makes one it does not use.
TEST(MapIndicesInOrder, EachThreadMakesItsStateOnce) {
    struct Scratch {
        std::size_t uses = 0;
    };
    for (const unsigned threads : {1u, 2u, 4u}) {
        std::atomic<std::size_t> made{0};
        std::atomic<std::size_t> uses{0};
        const std::vector<std::string> results = map_indices_in_order(
            1000, threads,
            [&] {
                ++made;
                return Scratch{};
            },
            [&](Scratch& scratch, std::size_t i) {
                if (scratch.uses++ == 0) ++uses;
                return slow_text(i);
            });
        ASSERT_EQ(results.size(), 1000u);
        for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], std::to_string(i * i)) << i;
        EXPECT_GE(made.load(), 1u);
        EXPECT_LE(made.load(), threads);
        EXPECT_EQ(made.load(), uses.load()) << threads << " threads";
    }
    // No index, no state.
    std::size_t made = 0;
    map_indices_in_order(0, 2, [&] { return ++made; }, [](std::size_t&, std::size_t i) { return i; });
    EXPECT_EQ(made, 0u);
}

// A caller's count reaches every phase; without one, small work stays on
// the calling thread.
TEST(ThreadPlan, ARequestedCountReachesEveryPhase) {
    for (const unsigned requested : {1u, 2u, 5u}) {
        const pixmorf::ThreadPlan plan(requested);
        EXPECT_EQ(plan.tracing(1, 1), requested);
        EXPECT_EQ(plan.writing(1), requested);
        EXPECT_EQ(plan.overlaps_tracing(1), requested > 1);
    }
    const pixmorf::ThreadPlan by_size;
    EXPECT_EQ(by_size.tracing(100000, pixmorf::MIN_AREA_FOR_THREADS - 1), 1u);
    EXPECT_EQ(by_size.tracing(pixmorf::MIN_SHAPES_PER_THREAD - 1, pixmorf::MIN_AREA_FOR_THREADS), 1u);
    EXPECT_EQ(by_size.writing(pixmorf::MIN_SHAPES_FOR_THREADS - 1), 1u);
    EXPECT_FALSE(by_size.overlaps_tracing(pixmorf::MIN_AREA_FOR_THREADS - 1));
    EXPECT_EQ(by_size.writing(pixmorf::MIN_SHAPES_FOR_THREADS), pixmorf::available_threads());
}

// Only the thread that made the check asks the interruption.
TEST(CallerCheck, OnlyTheCallingThreadAsks) {
    const glyph::Interruption stop([] { return true; });
    const pixmorf::CallerCheck check(stop);
    EXPECT_THROW(check.check(), glyph::Interrupted);
    EXPECT_THROW(check.for_this_thread().check(), glyph::Interrupted);
    std::thread([&check] {
        check.check();
        check.for_this_thread().check();
    }).join();
}

// Windows of parts written on several threads give the serial text; a part
// that fails has its window written again in order, so that the items
// before the failure are written and the failure is the first in order.
TEST(WriteWindowsInOrder, GivesTheSerialTextAndTheSerialFailure) {
    constexpr std::size_t COUNT = 100;
    for (const std::size_t failing : {std::size_t{57}, COUNT}) {
        for (const unsigned threads : {1u, 2u, 3u}) {
            std::string written;
            std::size_t serial_windows = 0;
            const auto item = [&](std::size_t i) {
                if (i >= failing) throw FailureAt(i);
                return std::to_string(i) + ",";
            };
            const glyph::Interruption never;
            const pixmorf::CallerCheck check(never);
            std::optional<std::size_t> failed_at;
            try {
                pixmorf::write_windows_in_order(
                    COUNT, threads, check, [](std::size_t first) { return std::min(first + 10, std::size_t{COUNT}); },
                    [](std::size_t first, std::size_t end) {
                        std::vector<std::size_t> bounds;
                        for (std::size_t at = first; at < end; at += 3) bounds.push_back(at);
                        bounds.push_back(end);
                        return bounds;
                    },
                    [] { return 0; },
                    [&](int&, std::size_t first, std::size_t end) {
                        std::string text;
                        // Later items first, so that a failure comes before the earlier items' text.
                        for (std::size_t i = end; i-- > first;) text.insert(0, item(i));
                        return text;
                    },
                    [&](std::vector<std::string>& texts, std::size_t, std::size_t) {
                        for (const std::string& text : texts) written += text;
                    },
                    [&](std::size_t first, std::size_t end) {
                        ++serial_windows;
                        for (std::size_t i = first; i < end; ++i) written += item(i);
                    });
            } catch (const FailureAt& failure) {
                failed_at = failure.index;
            }
            std::string expected;
            for (std::size_t i = 0; i < std::min(failing, COUNT); ++i) expected += std::to_string(i) + ",";
            EXPECT_EQ(written, expected) << threads << " threads, failing at " << failing;
            EXPECT_EQ(failed_at, failing < COUNT ? std::optional(failing) : std::nullopt);
            EXPECT_EQ(serial_windows, failing < COUNT ? 1u : 0u) << threads << " threads";
        }
    }
}
