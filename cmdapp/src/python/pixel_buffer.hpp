#pragma once
// Reading pixels and encoded pictures from objects that export a buffer
// (numpy arrays, bytes, bytearray, memoryview), and letting other Python
// threads run while the conversion works on its own copy.
#include <Python.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "image/format/rgba_raster.hpp"

namespace pixmorf::python {

// Holds one buffer export for its lifetime, so that the exporter can neither
// resize nor free the memory (a bytearray refuses to resize while exported).
class BufferExport {
public:
    // Throws PythonErrorSet with the exporter's error set when it refuses `flags`.
    BufferExport(PyObject* object, int flags);
    ~BufferExport() { PyBuffer_Release(&view_); }
    BufferExport(const BufferExport&) = delete;
    BufferExport& operator=(const BufferExport&) = delete;

    const Py_buffer& view() const { return view_; }
    std::span<const std::uint8_t> bytes() const;

private:
    Py_buffer view_{};
};

// Raises TypeError "argument '<parameter>': expected <expected>, got <type>"
// when `object` exports no buffer.
void require_buffer(const char* parameter, PyObject* object, const char* expected);

// The text every refusal of an array of pixels names.
inline constexpr const char* EXPECTED_PIXELS =
    "an array of uint8, bool or float (0 to 1) items (buffer format 'B', '?', 'f' or 'd') shaped "
    "(height, width) or (height, width, channels) with 1 to 4 channels";

// Checks the exported array against EXPECTED_PIXELS: TypeError for another
// item type, ValueError for another shape. Any strides are taken.
void check_pixel_array(const char* parameter, const Py_buffer& view);

// The (width, height) of a checked array.
std::pair<std::uint64_t, std::uint64_t> array_size(const Py_buffer& view);

// Grey, grey with alpha, RGB or RGBA pixels of a checked array as an RGBA
// picture, mapped as decoded pictures of these layouts are. A bool is 0 or
// 255; a float is clamped to 0..1 and scaled to 0..255, rounded to nearest
// (NaN gives 0).
glyph::RgbaRaster rgba_from_pixel_array(const Py_buffer& view);

// Lets other Python threads run for its lifetime. Nothing in its scope may
// touch a Python object.
class ReleasedLock {
public:
    ReleasedLock() : state_(PyEval_SaveThread()) {}
    ~ReleasedLock() { PyEval_RestoreThread(state_); }
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace pixmorf::python
