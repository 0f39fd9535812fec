#include "pixel_buffer.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "errors.hpp"
#include "py_ref.hpp"

namespace pixmorf::python {

namespace {

[[noreturn]] void refuse(PyObject* type, const std::string& detail) {
    PyErr_SetString(type, (std::string("argument 'pixels': expected ") + EXPECTED_PIXELS + ", got " + detail).c_str());
    throw_python_error();
}

std::string shape_text(const Py_buffer& view) {
    std::string text = "shape (";
    for (int axis = 0; axis < view.ndim; ++axis) {
        if (axis > 0) text += ", ";
        text += std::to_string(view.shape[axis]);
    }
    return text + (view.ndim == 1 ? ",)" : ")");
}

// "B", optionally after a byte-order mark (which means nothing for single bytes).
bool is_unsigned_byte_format(const char* format) {
    if (format == nullptr) return true;  // plain bytes
    if (std::strchr("@=<>!", format[0]) != nullptr && format[0] != '\0') ++format;
    return std::strcmp(format, "B") == 0;
}

}  // namespace

BufferExport::BufferExport(PyObject* object, int flags) {
    if (PyObject_GetBuffer(object, &view_, flags) < 0) throw_python_error();
}

std::span<const std::uint8_t> BufferExport::bytes() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
}

void require_buffer(const char* parameter, PyObject* object, const char* expected) {
    if (PyObject_CheckBuffer(object) != 0) return;
    PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(object)));
    if (type_name) {
        PyErr_Format(PyExc_TypeError, "argument '%s': expected %s, got %U", parameter, expected, type_name.get());
    }
    throw_python_error();
}

void check_pixel_array(const Py_buffer& view) {
    if (!is_unsigned_byte_format(view.format) || view.itemsize != 1) {
        refuse(PyExc_TypeError, std::string("buffer format '") + (view.format ? view.format : "B") + "'");
    }
    const bool channels_fit = view.ndim == 2 || (view.ndim == 3 && view.shape[2] >= 1 && view.shape[2] <= 4);
    if (!channels_fit) refuse(PyExc_ValueError, shape_text(view));
    if (PyBuffer_IsContiguous(&view, 'C') == 0) {
        refuse(PyExc_ValueError, "a non-contiguous array of " + shape_text(view) + " (numpy.ascontiguousarray copies it)");
    }
}

glyph::RgbaRaster rgba_from_pixel_array(const Py_buffer& view) {
    const auto height = static_cast<std::size_t>(view.shape[0]);
    const auto width = static_cast<std::size_t>(view.shape[1]);
    const std::size_t channels = view.ndim == 3 ? static_cast<std::size_t>(view.shape[2]) : 1;
    const auto* source = static_cast<const std::uint8_t*>(view.buf);
    const std::size_t count = width * height;

    glyph::RgbaRaster image;
    image.width = width;
    image.height = height;
    image.pixels.resize(4 * count);
    std::uint8_t* target = image.pixels.data();
    if (channels == 4) {
        if (count != 0) std::memcpy(target, source, 4 * count);
        return image;
    }
    for (std::size_t i = 0; i < count; ++i, source += channels, target += 4) {
        const bool grey = channels <= 2;
        target[0] = source[0];
        target[1] = grey ? source[0] : source[1];
        target[2] = grey ? source[0] : source[2];
        target[3] = channels == 2 ? source[1] : 255;
    }
    return image;
}

}  // namespace pixmorf::python
