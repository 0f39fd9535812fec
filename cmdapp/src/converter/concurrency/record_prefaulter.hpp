#pragma once
// Faults in the pages of the cluster records a pixel pass is about to write,
// a little ahead of it, on a thread of its own: the pass of a photograph
// writes about a million records into fresh memory, and would otherwise stop
// for a page fault every 64 records.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <thread>

#include "color_clusters/builder.hpp"

namespace pixmorf {

class RecordPrefaulter {
public:
    RecordPrefaulter();
    RecordPrefaulter(const RecordPrefaulter&) = delete;
    RecordPrefaulter& operator=(const RecordPrefaulter&) = delete;

    // The progress sink to hand the builder. The prefaulter must outlive the
    // builder's pixel pass.
    glyph::RecordProgressSink sink();

private:
    void report(const glyph::RecordProgress& progress);
    void prefault_ahead(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any progressed_;
    glyph::RecordProgress latest_;  // guarded by mutex_
    bool settled_ = false;          // guarded by mutex_: the pass writes no more records
    std::jthread worker_;           // last: stopped and joined before the state above goes
};

}  // namespace pixmorf
