/*
 * Splits one component into the elements that tracing walks. The unset gaps of each row are
 * labelled into 4-connected background pieces; any piece touching a side of the picture is
 * outside, and the rest are holes. Each hole's rectangle comes from the ends of its gaps. A second
 * pass over the same gaps, row by row, writes the filled component (everything between outside
 * gaps) and appends each hole's gaps, shifted, into that hole's own mask. A component without
 * holes gets no filled copy.
 */
#include "trace_elements.hpp"

#include <algorithm>
#include <cstdint>

#include "run_labels.hpp"

namespace glyph {

namespace {

// Calls visit(begin, end) for every run of unset pixels of row y.
template <class Visit>
void for_each_gap(const RunMask& image, std::size_t y, Visit&& visit) {
    // Gaps lie between runs: width 10 with runs [2,5) and [7,9) yields [0,2), [5,7) and [9,10),
    // and a run starting at column 0 leaves no leading gap.
    std::uint32_t gap_begin = 0;
    for (const PixelRun& run : image.row(y)) {
        if (run.begin > gap_begin) visit(gap_begin, run.begin);
        gap_begin = run.end;
    }
    if (gap_begin < image.width) visit(gap_begin, static_cast<std::uint32_t>(image.width));
}

}  // namespace

TraceElements find_trace_elements(const RunMask& image) {
    TraceElements elements;
    if (image.has_no_pixels()) return elements;
    RunLabels scan;
    std::vector<LabelledRun> runs = label_runs(
        image.height, [&](std::size_t y, auto&& visit) { for_each_gap(image, y, visit); }, scan);

    // A piece touching a side of the picture is outside the component.
    std::vector<bool> outside(scan.piece_count(), false);
    const std::size_t last_row = image.height - 1;
    for (LabelledRun& run : runs) {
        // Each run's piece is resolved once here, so the tables indexed by piece below see a
        // single label per piece.
        run.piece = scan.find(run.piece);
        if (run.begin == 0 || run.end == image.width || run.row == 0 || run.row == last_row) {
            outside[run.piece] = true;
        }
    }
    std::vector<std::uint32_t> hole_pieces;
    for (const LabelledRun& run : runs) {
        if (!outside[run.piece]) {
            hole_pieces.push_back(run.piece);
            outside[run.piece] = true;  // listed once
        }
    }
    if (hole_pieces.empty()) return elements;
    std::sort(hole_pieces.begin(), hole_pieces.end(),
              [&](std::uint32_t a, std::uint32_t b) { return scan.slot(a) < scan.slot(b); });

    constexpr std::uint32_t NOT_A_HOLE = ~std::uint32_t{0};
    // Maps a resolved piece to its position in hole_pieces; outside pieces keep NOT_A_HOLE.
    std::vector<std::uint32_t> hole_index(scan.piece_count(), NOT_A_HOLE);
    for (std::size_t h = 0; h < hole_pieces.size(); ++h) hole_index[hole_pieces[h]] = static_cast<std::uint32_t>(h);

    std::vector<Rect> rects(hole_pieces.size());
    for (const LabelledRun& run : runs) {
        const std::uint32_t h = hole_index[run.piece];
        if (h == NOT_A_HOLE) continue;
        rects[h].include_pixel(static_cast<std::int32_t>(run.begin), static_cast<std::int32_t>(run.row));
        rects[h].include_pixel(static_cast<std::int32_t>(run.end - 1), static_cast<std::int32_t>(run.row));
    }
    elements.holes.reserve(hole_pieces.size());
    for (const Rect& rect : rects) {
        RunMask hole;
        hole.width = static_cast<std::size_t>(rect.width());
        hole.height = static_cast<std::size_t>(rect.height());
        elements.holes.push_back({std::move(hole), {rect.left, rect.top}});
    }
    // The filled component: every row is set between the runs of outside
    // background. Holes get their runs in their own coordinates.
    RunMask filled;
    filled.width = image.width;
    filled.height = image.height;
    std::size_t next = 0;
    for (std::size_t y = 0; y < image.height; ++y) {
        filled.row_start.push_back(filled.runs.size());
        std::uint32_t set_from = 0;
        // Relies on the labelled gaps coming grouped by ascending row and left to right within a
        // row; `next` carries over from row to row.
        for (; next < runs.size() && runs[next].row == y; ++next) {
            const LabelledRun& run = runs[next];
            const std::uint32_t h = hole_index[run.piece];
            if (h == NOT_A_HOLE) {
                // Set pixels run from the end of the previous outside gap: with width 10, outside
                // gaps [0,2) and [8,10) and a hole gap [4,6), the row gets the single run [2,8).
                if (run.begin > set_from) filled.runs.push_back({set_from, run.begin});
                set_from = run.end;
                continue;
            }
            HoleElement& hole = elements.holes[h];
            const auto hole_row = static_cast<std::size_t>(static_cast<std::int32_t>(run.row) - hole.offset.y);
            // Opens every hole row up to this one, so a row's start offset is recorded before its
            // first run is appended.
            close_rows(hole.image, hole_row);
            const auto shift = static_cast<std::uint32_t>(hole.offset.x);
            hole.image.runs.push_back({run.begin - shift, run.end - shift});
        }
        if (set_from < image.width) filled.runs.push_back({set_from, static_cast<std::uint32_t>(image.width)});
    }
    filled.row_start.push_back(filled.runs.size());
    // Adds the remaining offsets so each hole ends with height + 1 entries in row_start.
    for (HoleElement& hole : elements.holes) close_rows(hole.image, hole.image.height);
    elements.filled = std::move(filled);
    return elements;
}

}  // namespace glyph
