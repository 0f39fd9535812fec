#include "svg_document.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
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
    sink("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    sink(GENERATOR_COMMENT);
    sink("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(document.width) +
         "\" height=\"" + std::to_string(document.height) + "\"" +
         (options.view_box ? " viewBox=\"0 0 " + std::to_string(document.width) + " " +
                                 std::to_string(document.height) + "\""
                           : std::string()) +
         ">\n");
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
    sink("</svg>\n");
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

ChunkedText render_svg_to_chunks(SvgDocument&& document, unsigned worker_threads, RenderOptions options,
                                 const glyph::Interruption& interruption) {
    ChunkedText text;
    render_svg(std::move(document), [&text](std::string_view piece) { text.append(piece); }, worker_threads, options,
               interruption);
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
