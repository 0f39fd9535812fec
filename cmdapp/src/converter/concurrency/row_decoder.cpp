/*
 * Decodes a PNG or JPEG row by row on a worker thread into a ring of row slots, while
 * copy_pixels() on the calling thread moves finished rows into the full raster. Two counters under
 * one mutex bound the ring. rows_done_ is advanced by the decoder's progress callback, and the
 * copier reads only rows below it. rows_copied_ is advanced by copy_pixels(), and the decoder
 * writes row y only while y < rows_copied_ + ring_rows_. succeeded() lets the decoder run to its
 * end without copies, and end() publishes the final state to any waiter.
 */
#include "row_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pixmorf {

namespace {

// A ring of about this many bytes of rows: the pixel pass takes rows as fast
// as they are decoded, so that a few hundred suffice.
constexpr std::size_t RING_BYTES = std::size_t{1} << 20;
constexpr std::size_t MIN_RING_ROWS = 16;

bool decode_rows(InputFormat format, std::span<const std::uint8_t> data, const RowTarget& target) {
    switch (format) {
        case InputFormat::Png: return decode_png_rows(data, target);
        case InputFormat::Jpeg: return decode_jpeg_rows(data, target);
        default: return false;
    }
}

}  // namespace

std::optional<StreamSize> RowDecoder::streamable_size(InputFormat format, std::span<const std::uint8_t> data) {
    switch (format) {
        case InputFormat::Png: return png_stream_size(data);
        case InputFormat::Jpeg: return jpeg_stream_size(data);
        default: return std::nullopt;
    }
}

// Ring size example: width 1000 gives 4000-byte rows and 1 MiB / 4000 = 262 rows, never under 16
// nor over the height. Width 0 divides by 1.
RowDecoder::RowDecoder(InputFormat format, std::vector<std::uint8_t> encoded, StreamSize size)
    : size_(size),
      row_bytes_(size.width * 4),
      ring_rows_(std::min(size.height, std::max(MIN_RING_ROWS, RING_BYTES / std::max<std::size_t>(row_bytes_, 1)))),
      encoded_(std::move(encoded)),
      worker_([this, format](const std::stop_token& stop) { decode(format, stop); }) {}

RowDecoder::~RowDecoder() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void RowDecoder::end(State state) {
    {
        const std::lock_guard lock(mutex_);
        state_ = state;
    }
    row_done_.notify_all();
}

std::uint8_t* RowDecoder::room_for(std::size_t y, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // Waits until row y - ring_rows_, which held this slot, has been copied. A stop request ends
    // the wait with null.
    if (!room_.wait(lock, stop, [&] { return dropping_ || y < rows_copied_ + ring_rows_; })) return nullptr;
    return ring_.data() + (y % ring_rows_) * row_bytes_;
}

void RowDecoder::decode(InputFormat format, const std::stop_token& stop) {
    State outcome = State::Failed;
    try {
        // Allocated on the worker inside the try, so running out of memory ends as Failed instead
        // of throwing from the constructor.
        ring_.resize(ring_rows_ * row_bytes_);
        RowTarget target;
        target.size = size_;
        target.room = [&](std::size_t y) { return room_for(y, stop); };
        target.progress = [&](std::size_t rows_done) {
            {
                const std::lock_guard lock(mutex_);
                rows_done_ = rows_done;
            }
            row_done_.notify_all();
            return !stop.stop_requested();
        };
        const bool decoded = decode_rows(format, encoded_, target);
        // The decoder returning true is not enough: every row must also have been reported.
        if (decoded && rows_done_ == size_.height) outcome = State::Done;
    } catch (...) {
        // Memory for the rows could not be had: a decoding failure.
    }
    // The encoded bytes are not read again, whatever the outcome.
    std::vector<std::uint8_t>().swap(encoded_);
    end(outcome);
}

bool RowDecoder::copy_pixels(std::span<std::uint8_t> raster, std::uint64_t count) {
    const std::uint64_t total = std::uint64_t{size_.width} * size_.height;
    if (raster.size() / 4 < total) return false;
    count = std::min(count, total);
    // Rounds up to whole rows, e.g. width 100 and count 250 need 3 rows.
    const std::uint64_t rows_needed = size_.width == 0 ? 0 : (count + size_.width - 1) / size_.width;
    for (;;) {
        std::size_t first = 0;
        std::size_t end = 0;
        {
            std::unique_lock lock(mutex_);
            if (rows_copied_ >= rows_needed) return true;
            // Also wakes when the decoder ended, so that a failure cannot leave this waiting
            // forever.
            row_done_.wait(lock, [&] { return rows_done_ > rows_copied_ || state_ != State::Running; });
            if (rows_done_ == rows_copied_) return false;  // ended before the rows needed
            first = rows_copied_;
            end = rows_done_;
        }
        // The thread writes no row in the places of rows not yet copied.
        for (std::size_t y = first; y < end; ++y) {
            std::memcpy(raster.data() + y * row_bytes_, ring_.data() + (y % ring_rows_) * row_bytes_, row_bytes_);
        }
        {
            const std::lock_guard lock(mutex_);
            rows_copied_ = end;
        }
        // Wakes a decoder blocked in room_for() on the slots just freed.
        room_.notify_all();
    }
}

bool RowDecoder::succeeded() {
    std::unique_lock lock(mutex_);
    // From here room_for() grants every slot, so the decoder runs to its end and rows are
    // overwritten uncopied.
    dropping_ = true;
    room_.notify_all();
    row_done_.wait(lock, [&] { return state_ != State::Running; });
    return state_ == State::Done;
}

}  // namespace pixmorf
