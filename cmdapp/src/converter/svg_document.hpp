#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "converter/concurrency/thread_plan.hpp"
#include "converter/packed_text.hpp"
#include "converter/path_text.hpp"
#include "converter/settings.hpp"
#include "interruption.hpp"
#include "memory/mapped_bytes.hpp"
#include "path/compound.hpp"

namespace pixmorf {

struct SvgShape {
    glyph::CompoundPath path;
    glyph::Color color;
    // The path data when it was formatted ahead, in the document's path
    // text format; `path` is then empty.
    std::optional<PackedPathData> formatted;
};

struct SvgDocument {
    std::vector<SvgShape> paths;
    PathTextFormat path_text;
    std::uint64_t width = 0;
    std::uint64_t height = 0;

    SvgDocument(std::uint64_t width_, std::uint64_t height_, PathTextFormat path_text_)
        : path_text(path_text_), width(width_), height(height_) {}

    void add_path(glyph::CompoundPath path, glyph::Color color) {
        paths.push_back({std::move(path), color, std::nullopt});
    }
    // A shape whose path data this document's path_text format gave: the
    // document's text is the same as from its path.
    void add_formatted(PackedPathData data, glyph::Color color) {
        paths.push_back({glyph::CompoundPath{}, color, std::move(data)});
    }
};

// Receives the document text piece by piece; a file sink stops with
// "failed to write file.: ..." when a write fails.
using TextSink = std::function<void(std::string_view)>;

// Text collected in blocks of a fixed size. Unlike one string that doubles,
// it never copies what it holds nor keeps spare room beyond one block, and a
// reader that copies it elsewhere can release each block once copied, so
// that the text does not exist twice in full.
class ChunkedText {
public:
    static constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20;

    void append(std::string_view piece);
    // Takes over the text of `more` after this one's, without copying it;
    // `more` is empty afterwards.
    void append(ChunkedText&& more);

    std::size_t size() const { return size_; }
    // True when no byte is above 127: then every byte is one character.
    bool is_ascii() const { return ascii_; }

    // Hands the blocks to `take` in order, releasing each as soon as `take`
    // returns; the text is empty afterwards.
    void drain(const std::function<void(std::string_view)>& take);

private:
    // CHUNK_BYTES mapped for the block alone: releasing it hands its pages
    // back to the system at once. Pages are only taken as they are written.
    class Block {
    public:
        Block() : bytes_(CHUNK_BYTES) {}

        std::string_view text() const { return {bytes_.data(), used_}; }
        std::size_t room() const { return CHUNK_BYTES - used_; }
        // Copies as much of `piece` as fits and drops it from `piece`.
        void take_from(std::string_view& piece);

    private:
        glyph::MappedBytes bytes_;
        std::size_t used_ = 0;
    };

    std::vector<Block> blocks_;
    std::size_t size_ = 0;
    bool ascii_ = true;
};

// Writes the document to the sink, in order, on the calling thread. The path
// data of large documents is formatted on the threads `threads` plans for
// writing, a batch of shapes at a time; the text and any stop are those of
// formatting one shape after the other. `interruption` is asked between
// shapes (between batches).
void render_svg(const SvgDocument& document, const TextSink& sink, ThreadPlan threads = {},
                RenderOptions options = {}, const glyph::Interruption& interruption = {});
// The same, for a document the caller no longer needs: each shape's path is
// released once its line has gone to the sink, so that paths and text are not
// both held in full. The document is empty afterwards, also after a stop.
void render_svg(SvgDocument&& document, const TextSink& sink, ThreadPlan threads = {}, RenderOptions options = {},
                const glyph::Interruption& interruption = {});
ChunkedText render_svg_to_chunks(SvgDocument&& document, ThreadPlan threads = {}, RenderOptions options = {},
                                 const glyph::Interruption& interruption = {});

// alpha / 255 in the fewest decimals (at most three) that still read back as
// `alpha`: 128 gives "0.5", 0 gives "0", 255 gives "1".
std::string opacity_text(std::uint8_t alpha);

}  // namespace pixmorf
