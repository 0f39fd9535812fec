#pragma once
// A picture decoded row by row on a thread of its own, so that a conversion
// can start on the first rows while the others are still being decoded.
// For the formats and kinds of file whose rows come in order, top first, and
// whose pixels are all opaque (see row_streams.hpp).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <span>
#include <thread>
#include <vector>

#include "converter/decode/image_input.hpp"
#include "converter/decode/row_streams.hpp"

namespace pixmorf {

class RowDecoder {
public:
    // The size of `data` in `format` when it can be decoded row by row, or
    // nothing (the whole-picture decoder then decides about it).
    static std::optional<StreamSize> streamable_size(InputFormat format, std::span<const std::uint8_t> data);

    // Starts decoding `encoded`, which streamable_size() accepted as `format`
    // with that size. The decoder owns the encoded bytes and releases them as
    // soon as decoding ends, so that they are not held through the rest of
    // the conversion.
    RowDecoder(InputFormat format, std::vector<std::uint8_t> encoded, StreamSize size);
    // Stops decoding and waits for the thread.
    ~RowDecoder();
    RowDecoder(const RowDecoder&) = delete;
    RowDecoder& operator=(const RowDecoder&) = delete;

    std::size_t width() const { return size_.width; }
    std::size_t height() const { return size_.height; }

    // Copies into `raster` (RGBA bytes of width x height pixels) the decoded
    // rows it lacks, at least up to the first `count` pixels, waiting for
    // them to be decoded. False once decoding has failed.
    bool copy_pixels(std::span<std::uint8_t> raster, std::uint64_t count);
    // Waits until decoding ends: whether every row decoded, exactly as the
    // whole-picture decoder would have it. Rows not copied by then are
    // decoded and dropped; none may be copied afterwards.
    bool succeeded();

private:
    enum class State : std::uint8_t { Running, Done, Failed };

    void decode(InputFormat format, const std::stop_token& stop);
    void end(State state);
    // The thread's room for row y, once the row that held its place has been
    // copied; null when stopped.
    std::uint8_t* room_for(std::size_t y, const std::stop_token& stop);

    StreamSize size_;
    std::size_t row_bytes_;
    // The rows decoded and not yet copied wait in a ring of a few rows,
    // rather than in a second copy of the whole picture: row y in place
    // y % ring_rows_. Written by the thread, read by copy_pixels().
    std::size_t ring_rows_;
    std::vector<std::uint8_t> ring_;
    std::vector<std::uint8_t> encoded_;  // read and released by the thread
    std::mutex mutex_;
    std::condition_variable row_done_;   // the thread decoded a row, or ended
    std::condition_variable_any room_;   // rows were copied, or are dropped
    std::size_t rows_done_ = 0;
    std::size_t rows_copied_ = 0;
    bool dropping_ = false;  // succeeded() was asked: rows are no longer copied
    State state_ = State::Running;
    std::jthread worker_;  // last: stopped and joined before the rest goes
};

}  // namespace pixmorf
