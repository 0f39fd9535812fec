#pragma once
// 4-connected clustering of runs, with the outcome of find_clusters' pixel
// scan: the same merges, sizes, slot numbers, slot reuse and "overflow" stop.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "failure.hpp"

namespace glyph {

// A maximal run of pixels of one row and the piece it was labelled with.
struct LabelledRun {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t row;
    std::uint32_t piece;  // a piece id; RunLabels::find gives the piece it now belongs to
};

// The pieces of a clustering in progress: a piece is a cluster as it was
// created; absorbing one links it to the survivor (a union-find).
class RunLabels {
public:
    std::uint32_t find(std::uint32_t id) {
        while (pieces_[id].parent != id) {
            pieces_[id].parent = pieces_[pieces_[id].parent].parent;
            id = pieces_[id].parent;
        }
        return id;
    }

    std::uint32_t create() {
        const auto id = static_cast<std::uint32_t>(pieces_.size());
        if (next_slot_ >= slot_count_) ++slot_count_;
        pieces_.push_back({id, 1, next_slot_});
        ++next_slot_;
        if (next_slot_ == SLOT_LIMIT) stop("overflow");
        return id;
    }

    void grow(std::uint32_t id, std::uint64_t count) { pieces_[id].size += count; }

    // The pixel joining `left` and `up` merges them; returns the survivor.
    std::uint32_t merge(std::uint32_t left, std::uint32_t up) {
        if (pieces_[left].size > pieces_[up].size) {
            absorb(up, left);
            return left;
        }
        absorb(left, up);
        // The emptied slot is the most recent one: it is handed out again.
        const std::uint32_t freed = pieces_[left].slot;
        if (next_slot_ > 0 && freed == next_slot_ - 1 && slot_count_ == next_slot_) next_slot_ = freed;
        return up;
    }

    std::size_t piece_count() const { return pieces_.size(); }
    std::uint32_t slot(std::uint32_t id) const { return pieces_[id].slot; }
    std::uint64_t size(std::uint32_t id) const { return pieces_[id].size; }

private:
    // Slot numbers are 16-bit; creating slot 65534 exhausts them.
    static constexpr std::uint32_t SLOT_LIMIT = 65535;

    struct Piece {
        std::uint32_t parent;
        std::uint64_t size;
        std::uint32_t slot;
    };

    void absorb(std::uint32_t from, std::uint32_t into) {
        pieces_[into].size += pieces_[from].size;
        pieces_[from].parent = into;
    }

    std::vector<Piece> pieces_;
    std::uint32_t next_slot_ = 0;
    std::uint32_t slot_count_ = 0;
};

// Labels the runs of a picture of `height` rows; for_each_run(y, visit) calls
// visit(begin, end) for every maximal run of row y, left to right. Within a
// run every pixel after the first has its left neighbour in the piece, so
// pieces are only created at run starts and merged where a run of the row
// above begins to overlap; between those events pixels are only counted.
template <class ForEachRun>
std::vector<LabelledRun> label_runs(std::size_t height, ForEachRun&& for_each_run, RunLabels& labels) {
    std::vector<LabelledRun> runs;
    std::size_t previous_begin = 0;  // runs of the row above: [previous_begin, previous_end)
    std::size_t previous_end = 0;
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t row_begin = runs.size();
        std::size_t k = previous_begin;
        for_each_run(y, [&](std::uint32_t x0, std::uint32_t x1) {
            while (k < previous_end && runs[k].end <= x0) ++k;
            std::size_t j = k;
            std::uint32_t piece = 0;
            if (j < previous_end && runs[j].begin <= x0) {
                piece = labels.find(runs[j].piece);
                labels.grow(piece, 1);
                ++j;
            } else {
                piece = labels.create();
            }
            std::uint32_t next_pixel = x0 + 1;
            for (; j < previous_end && runs[j].begin < x1; ++j) {
                const std::uint32_t meet = runs[j].begin;
                labels.grow(piece, meet - next_pixel);
                const std::uint32_t up = labels.find(runs[j].piece);
                if (up != piece) piece = labels.merge(piece, up);
                labels.grow(piece, 1);
                next_pixel = meet + 1;
            }
            labels.grow(piece, x1 - next_pixel);
            runs.push_back({x0, x1, static_cast<std::uint32_t>(y), piece});
        });
        previous_begin = row_begin;
        previous_end = runs.size();
    }
    return runs;
}

}  // namespace glyph
