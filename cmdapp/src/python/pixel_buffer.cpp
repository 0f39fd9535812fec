/*
 * Validates buffer-exporting objects as pixel arrays and copies them into an RGBA raster.
 * check_pixel_array accepts only a supported item format and a 2-D or 3-D shape with 1 to 4
 * channels; array_size and rgba_from_pixel_array rely on that check having passed. item_type
 * decodes the buffer format, and channel_value turns each item into a 0..255 channel value.
 * BufferExport keeps the view alive while it is read.
 */
#include "pixel_buffer.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "errors.hpp"
#include "py_ref.hpp"

namespace pixmorf::python {

namespace {

// Builds the whole message from EXPECTED_PIXELS, for example "argument 'image': expected ..., got
// shape (3,)". It then throws, so callers never continue past a refusal.
[[noreturn]] void refuse(const char* parameter, PyObject* type, const std::string& detail) {
    PyErr_SetString(type, (std::string("argument '") + parameter + "': expected " + EXPECTED_PIXELS + ", got " + detail).c_str());
    throw_python_error();
}

// For a 1-D view this yields "shape (5,)", matching Python's tuple text. A 3-D view yields "shape
// (2, 3, 5)".
std::string shape_text(const Py_buffer& view) {
    std::string text = "shape (";
    for (int axis = 0; axis < view.ndim; ++axis) {
        if (axis > 0) text += ", ";
        text += std::to_string(view.shape[axis]);
    }
    return text + (view.ndim == 1 ? ",)" : ")");
}

enum class ItemType : std::uint8_t { Byte, Bool, Float, Double, Other };

// The item type of a buffer format: one letter, optionally after a byte-order
// mark that names this machine's order (or any order, for single bytes).
ItemType item_type(const char* format) {
    // A null format means unsigned bytes under the buffer protocol.
    if (format == nullptr) return ItemType::Byte;  // plain bytes
    const bool little_endian = std::endian::native == std::endian::little;
    char order = '@';
    // Only the first character may be an order mark. For example, ">B" leaves "B" and records '>'.
    if (format[0] != '\0' && std::strchr("@=<>!", format[0]) != nullptr) order = *format++;
    // Repeat counts and struct formats such as "2B" or "BB" leave more than one letter, so they
    // are refused.
    if (format[0] == '\0' || format[1] != '\0') return ItemType::Other;
    // On a little-endian machine, "<f" is native but ">f" is not. Byte order is ignored for 'B'
    // and '?', because a single byte has no order.
    const bool native_order = order == '@' || order == '=' || (order == '<') == little_endian;
    switch (format[0]) {
        case 'B': return ItemType::Byte;
        case '?': return ItemType::Bool;
        case 'f': return native_order ? ItemType::Float : ItemType::Other;
        case 'd': return native_order ? ItemType::Double : ItemType::Other;
        default: return ItemType::Other;
    }
}

// Used to reject views whose itemsize disagrees with the letter in their format.
std::size_t item_size(ItemType type) {
    switch (type) {
        case ItemType::Float: return sizeof(float);
        case ItemType::Double: return sizeof(double);
        default: return 1;
    }
}

// A channel value 0..255 from the item at `item`.
std::uint8_t channel_value(ItemType type, const std::uint8_t* item) {
    const auto scaled = [](double value) {
        // The negated comparison sends NaN, zero and negatives to 0.
        if (!(value > 0.0)) return std::uint8_t{0};  // NaN too
        if (value >= 1.0) return std::uint8_t{255};
        // Rounds half away from zero, so 0.5 becomes lround(127.5) = 128.
        return static_cast<std::uint8_t>(std::lround(value * 255.0));
    };
    switch (type) {
        // Any nonzero byte counts as true.
        case ItemType::Bool: return *item != 0 ? 255 : 0;
        case ItemType::Float: {
            float value = 0;
            // memcpy reads the value even when the item is not aligned for float within the
            // buffer.
            std::memcpy(&value, item, sizeof value);
            return scaled(value);
        }
        case ItemType::Double: {
            double value = 0;
            std::memcpy(&value, item, sizeof value);
            return scaled(value);
        }
        default: return *item;
    }
}

}  // namespace

BufferExport::BufferExport(PyObject* object, int flags) {
    // flags are passed straight to the exporter. The caller decides which strides and formats it
    // will accept.
    if (PyObject_GetBuffer(object, &view_, flags) < 0) throw_python_error();
}

std::span<const std::uint8_t> BufferExport::bytes() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
}

void require_buffer(const char* parameter, PyObject* object, const char* expected) {
    // If PyType_GetName fails, its own error stays set and is the one thrown.
    if (PyObject_CheckBuffer(object) != 0) return;
    PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(object)));
    if (type_name) {
        PyErr_Format(PyExc_TypeError, "argument '%s': expected %s, got %U", parameter, expected, type_name.get());
    }
    throw_python_error();
}

void check_pixel_array(const char* parameter, const Py_buffer& view) {
    const ItemType type = item_type(view.format);
    // Catches views whose format letter is accepted but whose itemsize differs from that letter's
    // size.
    if (type == ItemType::Other || static_cast<std::size_t>(view.itemsize) != item_size(type)) {
        refuse(parameter, PyExc_TypeError, std::string("buffer format '") + (view.format ? view.format : "B") + "'");
    }
    const bool channels_fit = view.ndim == 2 || (view.ndim == 3 && view.shape[2] >= 1 && view.shape[2] <= 4);
    if (!channels_fit || view.shape == nullptr) refuse(parameter, PyExc_ValueError, shape_text(view));
}

std::pair<std::uint64_t, std::uint64_t> array_size(const Py_buffer& view) {
    // Shapes are (height, width, ...), so index 1 is the width.
    return {static_cast<std::uint64_t>(view.shape[1]), static_cast<std::uint64_t>(view.shape[0])};
}

glyph::RgbaRaster rgba_from_pixel_array(const Py_buffer& view) {
    const auto height = static_cast<std::size_t>(view.shape[0]);
    const auto width = static_cast<std::size_t>(view.shape[1]);
    const std::size_t channels = view.ndim == 3 ? static_cast<std::size_t>(view.shape[2]) : 1;
    const ItemType type = item_type(view.format);
    // Without strides the array is C-contiguous.
    const Py_ssize_t channel_step = view.ndim == 3 && view.strides != nullptr ? view.strides[2] : view.itemsize;
    const Py_ssize_t column_step =
        view.strides != nullptr ? view.strides[1] : view.itemsize * static_cast<Py_ssize_t>(channels);
    // For a contiguous (2, 3) grey uint8 array, the steps are channel 1, column 1 and row 3.
    const Py_ssize_t row_step = view.strides != nullptr ? view.strides[0] : column_step * static_cast<Py_ssize_t>(width);

    glyph::RgbaRaster image;
    image.width = width;
    image.height = height;
    image.pixels.resize(4 * width * height);
    std::uint8_t* target = image.pixels.data();
    // Only a contiguous (h, w, 4) uint8 array takes the single-copy path. Any other layout is
    // converted item by item.
    const bool packed_rgba = type == ItemType::Byte && channels == 4 && channel_step == 1 && column_step == 4 &&
                             row_step == static_cast<Py_ssize_t>(4 * width);
    if (packed_rgba) {
        // The copy is skipped when the picture has no pixels, because memcpy must not get null
        // pointers even for zero bytes.
        if (!image.pixels.empty()) std::memcpy(target, view.buf, image.pixels.size());
        return image;
    }
    const auto* base = static_cast<const std::uint8_t*>(view.buf);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* pixel = base + static_cast<Py_ssize_t>(y) * row_step;
        for (std::size_t x = 0; x < width; ++x, pixel += column_step, target += 4) {
            std::uint8_t sample[4] = {0, 0, 0, 255};
            for (std::size_t c = 0; c < channels; ++c) {
                sample[c] = channel_value(type, pixel + static_cast<Py_ssize_t>(c) * channel_step);
            }
            // One channel is grey and two are grey with alpha, so the first sample fills red,
            // green and blue.
            const bool grey = channels <= 2;
            target[0] = sample[0];
            target[1] = grey ? sample[0] : sample[1];
            target[2] = grey ? sample[0] : sample[2];
            // Alpha comes from the second channel of grey-alpha, the fourth of RGBA, and is
            // otherwise opaque.
            target[3] = channels == 2 ? sample[1] : channels == 4 ? sample[3] : 255;
        }
    }
    return image;
}
}  // namespace pixmorf::python
