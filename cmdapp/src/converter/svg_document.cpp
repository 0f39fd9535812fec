#include "svg_document.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <utility>

#include "converter/concurrency/threads.hpp"
#include "memory/heap_pages.hpp"

namespace pixmorf {

namespace {

// Part of the document format, not the package version: it does not follow
// the version in pyproject.toml.
constexpr std::string_view GENERATOR_COMMENT = "<!-- Generator: glyphfoundry Pixmorf 0.6.12 -->\n";

// Shapes whose path data is formatted together, on several threads, before
// their lines go to the sink in order: bounds the text held at once.
constexpr std::size_t SHAPES_PER_BATCH = 512;
// Smaller documents are formatted on the calling thread alone.
constexpr std::size_t MIN_SHAPES_FOR_THREADS = 2 * SHAPES_PER_BATCH;

// The calling thread's unpacker, made when the first shape formatted ahead
// comes. Packed text is unpacked on that thread alone, in document order:
// then each block of texts is unpacked once.
using LazyUnpacker = std::optional<TextUnpacker>;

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

// Writes the line of a shape: with its text formatted ahead, unpacked; with
// `formatted_now`, the data of its path formatted on another thread; else
// with the data of its path, formatted here.
void write_shape(const SvgDocument& document, const SvgShape& shape, const PathData* formatted_now,
                 LazyUnpacker& unpacker, const TextSink& sink, RenderOptions options) {
    if (shape.formatted) {
        if (!unpacker) unpacker.emplace();
        write_shape(shape, unpacker->unpack(shape.formatted->data), shape.formatted->translation, sink, options);
    } else if (formatted_now != nullptr) {
        write_shape(shape, formatted_now->first, formatted_now->second, sink, options);
    } else {
        const PathData data = format_path_data(shape.path, document.path_precision);
        write_shape(shape, data.first, data.second, sink, options);
    }
}

unsigned formatting_threads(const SvgDocument& document, unsigned worker_threads) {
    if (worker_threads != 0) return worker_threads;
    return document.paths.size() < MIN_SHAPES_FOR_THREADS ? 1 : available_threads();
}

}  // namespace

PathData format_path_data(const glyph::CompoundPath& path, std::optional<std::uint32_t> precision) {
    return path.to_path_data(true, {0.0, 0.0}, precision);
}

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
    sink("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    sink(GENERATOR_COMMENT);
    sink("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(document.width) +
         "\" height=\"" + std::to_string(document.height) + "\"" +
         (options.view_box ? " viewBox=\"0 0 " + std::to_string(document.width) + " " +
                                 std::to_string(document.height) + "\""
                           : std::string()) +
         ">\n");
}

// Gives up a shape's path; its colour stays.
void release_path(SvgShape& shape) {
    shape.path = glyph::CompoundPath{};
    shape.formatted.reset();
}

// Writes the document. With a mutable document each shape's path is released
// right after its own line has gone to the sink, never earlier: a batch whose
// parallel formatting failed is formatted again from its paths.
template <class Document>
void render_document(Document& document, const TextSink& sink, unsigned worker_threads, RenderOptions options,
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
    const unsigned threads = formatting_threads(document, worker_threads);
    LazyUnpacker unpacker;
    if (threads <= 1) {
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            interruption.check();
            write_shape(document, shapes[i], nullptr, unpacker, sink, options);
            written(i);
        }
    } else {
        for (std::size_t first = 0; first < shapes.size(); first += SHAPES_PER_BATCH) {
            interruption.check();
            const std::size_t count = std::min(SHAPES_PER_BATCH, shapes.size() - first);
            const auto batch_shapes = std::span(shapes).subspan(first, count);
            // Only paths are formatted on several threads.
            const bool has_paths =
                std::ranges::any_of(batch_shapes, [](const SvgShape& shape) { return !shape.formatted; });
            std::vector<PathData> batch;
            if (has_paths) {
                try {
                    batch = map_indices_in_order(count, threads, [&](std::size_t i) {
                        const SvgShape& shape = batch_shapes[i];
                        return shape.formatted ? PathData{} : format_path_data(shape.path, document.path_precision);
                    });
                } catch (...) {
                    // Formatting stops at a shape of this batch (or memory
                    // ran short): by the contract of concurrency/threads.hpp
                    // the batch is formatted again shape by shape, so that
                    // the shapes before the stop reach the sink and the stop
                    // is the serial one. (The sink is never called from the
                    // parallel part, so the general helper there does not fit.)
                }
            }
            const bool formatted_now = batch.size() == count;
            for (std::size_t i = 0; i < count; ++i) {
                write_shape(document, batch_shapes[i], formatted_now ? &batch[i] : nullptr, unpacker, sink, options);
                written(first + i);
                // The line is with the sink: its path data need not wait for the batch's end.
                if (formatted_now) batch[i] = PathData{};
            }
        }
    }
    sink(CLOSING);
}

}  // namespace

void render_svg(const SvgDocument& document, const TextSink& sink, unsigned worker_threads, RenderOptions options,
                const glyph::Interruption& interruption) {
    render_document(document, sink, worker_threads, options, interruption);
}

void render_svg(SvgDocument&& document, const TextSink& sink, unsigned worker_threads, RenderOptions options,
                const glyph::Interruption& interruption) {
    // Taken over, so that the list of shapes also goes when rendering ends or stops.
    SvgDocument owned = std::move(document);
    render_document(owned, sink, worker_threads, options, interruption);
}

namespace {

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

// Where the shapes are cut into `parts` runs of about the same writing cost:
// part i is [bounds[i], bounds[i + 1]).
std::vector<std::size_t> split_by_cost(const std::vector<SvgShape>& shapes, std::size_t parts) {
    std::uint64_t total = 0;
    for (const SvgShape& shape : shapes) total += writing_cost(shape);
    std::vector<std::size_t> bounds{0};
    std::uint64_t so_far = 0;
    for (std::size_t i = 0; i < shapes.size() && bounds.size() < parts; ++i) {
        so_far += writing_cost(shapes[i]);
        // Part k ends once the cost so far reaches k / parts of the total.
        if (so_far * parts >= total * bounds.size()) bounds.push_back(i + 1);
    }
    bounds.push_back(shapes.size());
    return bounds;
}

}  // namespace

ChunkedText render_svg_to_chunks(SvgDocument&& document, unsigned worker_threads, RenderOptions options,
                                 const glyph::Interruption& interruption) {
    SvgDocument owned = std::move(document);
    const unsigned threads = formatting_threads(owned, worker_threads);
    // Shapes for a part: fewer give parts too short to be worth a thread.
    constexpr std::size_t MIN_SHAPES_PER_PART = 64;
    // Parts a thread: uneven costs even out as threads take the next part.
    constexpr std::size_t PARTS_PER_THREAD = 4;
    const std::size_t parts =
        std::min<std::size_t>(std::size_t{threads} * PARTS_PER_THREAD, owned.paths.size() / MIN_SHAPES_PER_PART);
    if (threads <= 1 || parts <= 1) {
        ChunkedText text;
        render_document(owned, [&text](std::string_view piece) { text.append(piece); }, worker_threads, options,
                        interruption);
        return text;
    }
    // The parts of the document are written on several threads, each into
    // text of its own, and put together in order. Each shape is written as
    // the serial order writes it, and no part reads another's shapes: the
    // parallel text and first failure are the serial ones.
    glyph::return_free_heap_pages();
    const std::vector<std::size_t> bounds = split_by_cost(owned.paths, parts);
    const std::thread::id calling_thread = std::this_thread::get_id();
    std::vector<ChunkedText> texts = map_indices_in_order(
        bounds.size() - 1, threads, [] { return LazyUnpacker{}; },
        [&](LazyUnpacker& unpacker, std::size_t part) {
            ChunkedText text;
            const TextSink sink = [&text](std::string_view piece) { text.append(piece); };
            if (part == 0) write_opening(owned, sink, options);
            for (std::size_t i = bounds[part]; i < bounds[part + 1]; ++i) {
                // Only the calling thread asks (the contract of concurrency/threads.hpp).
                if (std::this_thread::get_id() == calling_thread) interruption.check();
                write_shape(owned, owned.paths[i], nullptr, unpacker, sink, options);
                release_path(owned.paths[i]);
            }
            if (part + 2 == bounds.size()) sink(CLOSING);
            return text;
        });
    ChunkedText text;
    for (ChunkedText& part : texts) text.append(std::move(part));
    return text;
}

std::string render_svg_to_string(const SvgDocument& document, unsigned worker_threads, RenderOptions options,
                                 const glyph::Interruption& interruption) {
    std::string text;
    render_svg(document, [&text](std::string_view piece) { text.append(piece); }, worker_threads, options,
               interruption);
    return text;
}

}  // namespace pixmorf
