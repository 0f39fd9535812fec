/*
 * Runs a worker thread that faults in, for writing, the record storage the builder reports, one
 * megabyte at a time and at most four megabytes past the records written. report() is the sink:
 * under the mutex it keeps the latest progress, or marks the pass settled when the storage is
 * empty, then wakes the worker. The worker drops the lock while faulting, so reports never wait on
 * it.
 */
#include "record_prefaulter.hpp"

#include <algorithm>

#include "memory/prefault.hpp"

namespace pixmorf {

RecordPrefaulter::RecordPrefaulter()
    : worker_([this](const std::stop_token& stop) { prefault_ahead(stop); }) {}

glyph::RecordProgressSink RecordPrefaulter::sink() {
    return [this](const glyph::RecordProgress& progress) { report(progress); };
}

void RecordPrefaulter::report(const glyph::RecordProgress& progress) {
    {
        const std::lock_guard lock(mutex_);
        if (progress.storage.empty()) settled_ = true;
        else latest_ = progress;
    }
    progressed_.notify_one();
}

void RecordPrefaulter::prefault_ahead(const std::stop_token& stop) {
    // Staying at most AHEAD bytes in front of the pass keeps the resident
    // size close to what the pass really uses.
    constexpr std::size_t CHUNK = std::size_t{1} << 20;
    constexpr std::size_t AHEAD = std::size_t{4} << 20;
    std::size_t done = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // A stop request from the jthread's destructor also ends this wait, with false. With
        // written at 0, chunks at 0 to 3 MiB go ahead and the one at 4 MiB waits.
        const bool may_go_on = progressed_.wait(lock, stop, [&] {
            return settled_ || (!latest_.storage.empty() && done < latest_.written + AHEAD);
        });
        if (!may_go_on || settled_ || done >= latest_.storage.size()) return;
        const std::span<const std::byte> chunk =
            latest_.storage.subspan(done, std::min(CHUNK, latest_.storage.size() - done));
        lock.unlock();
        glyph::prefault_for_writing(chunk.data(), chunk.size());
        done += chunk.size();
        lock.lock();
    }
}

}  // namespace pixmorf
