#include "svg_document.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>
#include <utility>

#include "converter/concurrency/ordered_parts.hpp"
#include "converter/concurrency/threads.hpp"
#include "memory/heap_pages.hpp"

namespace pixmorf {

namespace {

// Part of the document format, not the package version: it does not follow
// the version in pyproject.toml.
constexpr std::string_view GENERATOR_COMMENT = "<!-- Generator: glyphfoundry Pixmorf 0.6.12 -->\n";

// A writing thread's unpacker, made when the first shape formatted ahead
// comes. Each thread unpacks the texts of the shapes it writes, in document
// order: then each block of texts is unpacked once by each thread that reads it.
using LazyUnpacker = std::optional<TextUnpacker>;

// "#RGB" for a colour whose hexadecimal digits come in pairs, else "#RRGGBB".
std::string short_hex(glyph::Color color) {
    std::string hex = color.to_hex();
    if (hex[1] == hex[2] && hex[3] == hex[4] && hex[5] == hex[6]) return {'#', hex[1], hex[3], hex[5]};
    return hex;
}

// The line of a shape in a compact document: no translation, the shortest
// colour, and the opacity of every translucent shape, without its zero.
void write_compact_shape(const SvgShape& shape, std::string_view data, const TextSink& sink) {
    if (data.empty()) return;  // every outline too small to enclose anything
    sink("<path d=\"");
    sink(data);
    std::string rest = "\" fill=\"" + short_hex(shape.color);
    if (shape.color.a < 255) {
        std::string opacity = opacity_text(shape.color.a);
        if (opacity.starts_with("0.")) opacity.erase(0, 1);
        rest += "\" fill-opacity=\"" + opacity;
    }
    sink(rest + "\"/>\n");
}

// Writes the line of a shape whose path data is `data`.
void write_shape(const SvgShape& shape, std::string_view data, glyph::PointF translation, const TextSink& sink,
                 RenderOptions options) {
    // The path data is the one large piece per shape; it goes to the sink as
    // it is, without being copied into a line first.
    sink("\t<path d=\"");
    sink(data);
    std::string fill = "\" fill=\"" + shape.color.to_hex();
    if (options.opacity && shape.color.a < 255) fill += "\" fill-opacity=\"" + opacity_text(shape.color.a);
    sink(fill + "\" transform=\"translate(" +
         glyph::format_coordinate(translation.x, std::nullopt) + "," +
         glyph::format_coordinate(translation.y, std::nullopt) + ")\"/>\n");
}

// Writes the line of a shape: with its text formatted ahead, unpacked; else
// with the data of its path, formatted here.
void write_shape(const SvgDocument& document, const SvgShape& shape, LazyUnpacker& unpacker, const TextSink& sink,
                 RenderOptions options) {
    if (shape.formatted) {
        if (!unpacker) unpacker.emplace();
        write_shape(shape, unpacker->unpack(shape.formatted->data), shape.formatted->translation, sink, options);
    } else {
        const PathData data = document.path_text.format(shape.path);
        if (document.path_text.compact) {
            write_compact_shape(shape, data.first, sink);
        } else {
            write_shape(shape, data.first, data.second, sink, options);
        }
    }
}

}  // namespace

void ChunkedText::Block::take_from(std::string_view& piece) {
    const std::size_t taken = std::min(piece.size(), room());
    std::memcpy(bytes_.data() + used_, piece.data(), taken);
    used_ += taken;
    piece.remove_prefix(taken);
}

void ChunkedText::append(std::string_view piece) {
    if (ascii_) {
        ascii_ = std::ranges::none_of(piece, [](char c) { return static_cast<unsigned char>(c) > 127; });
    }
    while (!piece.empty()) {
        if (blocks_.empty() || blocks_.back().room() == 0) blocks_.emplace_back();
        const std::size_t before = piece.size();
        blocks_.back().take_from(piece);
        size_ += before - piece.size();
    }
}

void ChunkedText::append(ChunkedText&& more) {
    ascii_ = ascii_ && more.ascii_;
    size_ += more.size_;
    blocks_.reserve(blocks_.size() + more.blocks_.size());
    for (Block& block : more.blocks_) blocks_.push_back(std::move(block));
    more.blocks_.clear();
    more.size_ = 0;
    more.ascii_ = true;
}

void ChunkedText::drain(const std::function<void(std::string_view)>& take) {
    // Emptied first, so that a `take` that throws leaves an empty text too.
    std::vector<Block> blocks = std::move(blocks_);
    blocks_.clear();
    size_ = 0;
    ascii_ = true;
    for (Block& block : blocks) {
        take(block.text());
        const Block released = std::move(block);  // unmapped here, not when the list goes
    }
}

std::string opacity_text(std::uint8_t alpha) {
    // Integer arithmetic, so that the text does not depend on float rounding:
    // `scaled` is alpha / 255 rounded to `decimals` places, half up.
    std::uint32_t unit = 10;
    for (int decimals = 1;; ++decimals, unit *= 10) {
        const std::uint32_t scaled = (2u * alpha * unit + 255u) / 510u;
        const bool reads_back = (2u * scaled * 255u + unit) / (2u * unit) == alpha;
        if (!reads_back && decimals < 3) continue;
        if (scaled == 0) return "0";
        if (scaled == unit) return "1";
        std::string digits = std::to_string(scaled);
        digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        return "0." + digits;
    }
}

namespace {

constexpr std::string_view CLOSING = "</svg>\n";

// The document's text before its shapes.
void write_opening(const SvgDocument& document, const TextSink& sink, RenderOptions options) {
    const std::string size = "width=\"" + std::to_string(document.width) + "\" height=\"" +
                             std::to_string(document.height) + "\"";
    const std::string view_box =
        options.view_box ? " viewBox=\"0 0 " + std::to_string(document.width) + " " + std::to_string(document.height) + "\""
                         : std::string();
    if (document.path_text.compact) {
        // Outlines of one colour share a path; even-odd filling makes the
        // holes of each outline and the islands in them come out right.
        sink("<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + view_box + " fill-rule=\"evenodd\">\n");
        return;
    }
    sink("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    sink(GENERATOR_COMMENT);
    sink("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" " + size + view_box + ">\n");
}

// Gives up a shape's path; its colour stays.
void release_path(SvgShape& shape) {
    shape.path = glyph::CompoundPath{};
    shape.formatted.reset();
}

// About what writing a shape's line costs, in bytes of text unpacked: path
// data formatted now costs some three times as much per byte, and a point
// comes to about a dozen bytes.
std::uint64_t writing_cost(const SvgShape& shape) {
    if (shape.formatted) return shape.formatted->data.size();
    constexpr std::uint64_t COST_PER_POINT = 36;
    std::uint64_t points = 0;
    for (const glyph::SubPath& path : shape.path.paths) {
        points += std::visit([](const auto& sub) { return sub.points.size(); }, path);
    }
    return points * COST_PER_POINT;
}

// Shapes for a part: fewer give parts too short to be worth a thread.
constexpr std::size_t MIN_SHAPES_PER_PART = 64;
// Parts a thread: uneven costs even out as threads take the next part.
constexpr std::size_t PARTS_PER_THREAD = 4;

// Where the shapes [first, end) are cut into parts of about the same writing
// cost, each of at least MIN_SHAPES_PER_PART shapes: part i is
// [bounds[i], bounds[i + 1]).
std::vector<std::size_t> split_by_cost(const std::vector<SvgShape>& shapes, std::size_t first, std::size_t end,
                                       unsigned threads) {
    const std::size_t parts =
        std::max<std::size_t>(1, std::min(std::size_t{threads} * PARTS_PER_THREAD,
                                          (end - first) / MIN_SHAPES_PER_PART));
    std::uint64_t total = 0;
    for (std::size_t i = first; i < end; ++i) total += writing_cost(shapes[i]);
    std::vector<std::size_t> bounds{first};
    std::uint64_t so_far = 0;
    for (std::size_t i = first; i < end && bounds.size() < parts; ++i) {
        so_far += writing_cost(shapes[i]);
        // Part k ends once the cost so far reaches k / parts of the total.
        if (so_far * parts >= total * bounds.size()) bounds.push_back(i + 1);
    }
    bounds.push_back(end);
    return bounds;
}

// The text of the shapes [first, end), each written as the serial order
// writes it; the document's opening and closing around them when asked.
// With `release`, each shape's path goes once its line is written.
template <class Document>
ChunkedText write_part(Document& document, std::size_t first, std::size_t end, bool opening, bool closing,
                       bool release, LazyUnpacker& unpacker, RenderOptions options, const CallerCheck& check) {
    ChunkedText text;
    const TextSink sink = [&text](std::string_view piece) { text.append(piece); };
    if (opening) write_opening(document, sink, options);
    for (std::size_t i = first; i < end; ++i) {
        check.check();
        write_shape(document, document.paths[i], unpacker, sink, options);
        if constexpr (!std::is_const_v<Document>) {
            if (release) release_path(document.paths[i]);
        }
    }
    if (closing) sink(CLOSING);
    return text;
}

// Writes the document. With several threads it is written a window of shapes
// at a time (concurrency/ordered_parts.hpp): the window's parts on several
// threads, each into text of its own, which then goes to the sink in order.
// With a mutable document each shape's path is released once its line has
// gone to the sink, never earlier.
template <class Document>
void render_document(Document& document, const TextSink& sink, ThreadPlan plan, RenderOptions options,
                     const glyph::Interruption& interruption) {
    constexpr bool releasing = !std::is_const_v<Document>;
    const auto written = [&](std::size_t index) {
        if constexpr (releasing) release_path(document.paths[index]);
    };
    // The working state of the conversion that made the document is gone by
    // now, and the text about to be written is as large as the document again.
    if constexpr (releasing) glyph::return_free_heap_pages();
    write_opening(document, sink, options);
    const auto& shapes = document.paths;
    const unsigned threads = plan.writing(shapes.size());
    LazyUnpacker unpacker;
    const auto write_serially = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            interruption.check();
            write_shape(document, shapes[i], unpacker, sink, options);
            written(i);
        }
    };
    if (threads <= 1) {
        write_serially(0, shapes.size());
        sink(CLOSING);
        return;
    }
    // The text of a window waits for the sink: this bounds it.
    constexpr std::uint64_t WINDOW_COST = std::uint64_t{8} << 20;
    const CallerCheck check(interruption);
    write_windows_in_order(
        shapes.size(), threads, check,
        [&](std::size_t first) {
            std::size_t end = first;
            for (std::uint64_t cost = 0; end < shapes.size() && cost < WINDOW_COST; ++end) {
                cost += writing_cost(shapes[end]);
            }
            return end;
        },
        [&](std::size_t first, std::size_t end) { return split_by_cost(shapes, first, end, threads); },
        [] { return LazyUnpacker{}; },
        [&](LazyUnpacker& part_unpacker, std::size_t first, std::size_t end) {
            return write_part(document, first, end, false, false, false, part_unpacker, options, check);
        },
        [&](std::vector<ChunkedText>& texts, std::size_t first, std::size_t end) {
            for (ChunkedText& text : texts) text.drain(sink);
            for (std::size_t i = first; i < end; ++i) written(i);
        },
        write_serially);
    sink(CLOSING);
}

}  // namespace

void render_svg(const SvgDocument& document, const TextSink& sink, ThreadPlan threads, RenderOptions options,
                const glyph::Interruption& interruption) {
    render_document(document, sink, threads, options, interruption);
}

void render_svg(SvgDocument&& document, const TextSink& sink, ThreadPlan threads, RenderOptions options,
                const glyph::Interruption& interruption) {
    // Taken over, so that the list of shapes also goes when rendering ends or stops.
    SvgDocument owned = std::move(document);
    render_document(owned, sink, threads, options, interruption);
}

ChunkedText render_svg_to_chunks(SvgDocument&& document, ThreadPlan plan, RenderOptions options,
                                 const glyph::Interruption& interruption) {
    SvgDocument owned = std::move(document);
    const unsigned threads = plan.writing(owned.paths.size());
    if (threads <= 1) {
        ChunkedText text;
        render_document(owned, [&text](std::string_view piece) { text.append(piece); }, plan, options,
                        interruption);
        return text;
    }
    // All of the document in parts on several threads, each into text of its
    // own, put together in order without a copy. Each shape's path goes once
    // its line is written: the text is all or nothing, so no part need be
    // written again, and the failure of the lowest failing part is the first
    // in order.
    glyph::return_free_heap_pages();
    const std::vector<std::size_t> bounds = split_by_cost(owned.paths, 0, owned.paths.size(), threads);
    const CallerCheck check(interruption);
    std::vector<ChunkedText> texts = map_indices_in_order(
        bounds.size() - 1, threads, [] { return LazyUnpacker{}; },
        [&](LazyUnpacker& unpacker, std::size_t part) {
            return write_part(owned, bounds[part], bounds[part + 1], part == 0, part + 2 == bounds.size(), true,
                              unpacker, options, check);
        });
    ChunkedText text;
    for (ChunkedText& part : texts) text.append(std::move(part));
    return text;
}

}  // namespace pixmorf
