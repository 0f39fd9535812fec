// The pixmorf extension module: its three functions and its initialisation.
#include <Python.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "arguments.hpp"
#include "converter/convert.hpp"
#include "converter/convert_file.hpp"
#include "converter/decode/image_input.hpp"
#include "errors.hpp"
#include "failure.hpp"
#include "pixel_buffer.hpp"
#include "py_ref.hpp"
#include "values.hpp"

namespace pixmorf::python {

namespace {

#define PIXMORF_OPTIONS                                                                                 \
    "colormode", "hierarchical", "mode", "filter_speckle", "color_precision", "layer_difference",       \
        "corner_threshold", "length_threshold", "max_iterations", "splice_threshold", "path_precision"

constexpr Signature IMAGE_TO_SVG{"convert_image_to_svg_py", {"image_path", "out_path", PIXMORF_OPTIONS}, 2};
constexpr Signature RAW_IMAGE_TO_SVG{"convert_raw_image_to_svg", {"img_bytes", "img_format", PIXMORF_OPTIONS}, 1};
constexpr Signature PIXELS_TO_SVG{"convert_pixels_to_svg", {"rgba_pixels", "size", PIXMORF_OPTIONS}, 2};
// The options and the rendering switches are keyword-only here.
constexpr Signature ARRAY_TO_SVG{"convert_array_to_svg", {"pixels", PIXMORF_OPTIONS, "view_box", "opacity"}, 1, 1};
constexpr Signature ENCODED_TO_SVG{
    "_convert_encoded_to_svg", {"data", "fallback_format", PIXMORF_OPTIONS, "view_box", "opacity"}, 1, 2};

#undef PIXMORF_OPTIONS

void check(int status) {
    if (status < 0) throw_python_error();
}

PyRef checked(PyObject* object) {
    if (object == nullptr) throw_python_error();
    return PyRef::steal(object);
}

constexpr const char* CONVERSION_FAILED = "Failed to convert the image. ";

PyObject* given_or_null(PyObject* object) { return object == Py_None ? nullptr : object; }

// The pixels of the tuples, row-major; the caller has checked the count.
glyph::RgbaRaster image_from_pixels(std::vector<std::uint8_t> pixels, std::uint64_t width, std::uint64_t height) {
    static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "picture sides are 64-bit");
    glyph::RgbaRaster image;
    image.pixels = std::move(pixels);
    image.width = width;
    image.height = height;
    return image;
}

// Raises the exception for a failed conversion: the decoder's text for a
// picture that does not decode, else one text for every other failure.
void raise_failure(const Failure& failure) {
    raise_exception(failure.kind == FailureKind::Undecodable ? failure.text : CONVERSION_FAILED);
}

// Resizes a str that nothing else refers to, keeping the reference when the
// interpreter cannot (it leaves the str as it was then).
PyRef resized(PyRef str, Py_ssize_t length) {
    PyObject* object = str.release();
    const int status = PyUnicode_Resize(&object, length);
    str = PyRef::steal(object);
    check(status);
    return str;
}

// The document text as a str, which takes it over. ASCII text (what the
// renderer writes) is appended to the str block by block, each block released
// once appended, so the text is not held twice in full; the stable ABI has no
// call that copies bytes into a str made at its full length. The interpreter
// grows a str that nothing else refers to in place. Its memory is taken for
// the whole text once, while it holds one block, and given back: a large str
// then lies in a mapping of its own that grows without a copy, instead of
// being copied out of the heap once it outgrows it. Any other text is decoded
// from UTF-8 as a whole, since a block may end inside a character.
PyObject* text_to_str(ChunkedText text) {
    if (!text.is_ascii()) {
        std::string joined;
        joined.reserve(text.size());
        text.drain([&joined](std::string_view block) { joined.append(block); });
        return PyUnicode_FromStringAndSize(joined.data(), static_cast<Py_ssize_t>(joined.size()));
    }
    const auto total = static_cast<Py_ssize_t>(text.size());
    PyRef str;
    text.drain([&str, total](std::string_view block) {
        const auto length = static_cast<Py_ssize_t>(block.size());
        PyRef piece = checked(PyUnicode_FromStringAndSize(block.data(), length));
        if (!str) {
            str = resized(resized(std::move(piece), total), length);
            return;
        }
        PyObject* joined = str.release();
        PyUnicode_Append(&joined, piece.get());  // on failure: null, with its reference dropped
        str = checked(joined);
    });
    return str ? str.release() : PyUnicode_FromStringAndSize("", 0);
}

// Converts with the interpreter lock held and returns the document text as a str.
PyObject* convert_to_text(ConversionInput input, const Conversion& conversion) {
    Result<SvgDocument> document = convert(std::move(input), conversion);
    if (!document) {
        raise_failure(document.failure());
        return nullptr;
    }
    return text_to_str(render_svg_to_chunks(std::move(*document), 0, {}, conversion.settings.interruption));
}

PyObject* convert_image_to_svg_py(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        const BoundArguments bound = bind_arguments(IMAGE_TO_SVG, args, nargs, kwnames);
        const std::string image_path(convert_argument("image_path", bound[0], to_utf8));
        const std::string out_path(convert_argument("out_path", bound[1], to_utf8));
        const Conversion conversion(settings_from_options(&bound[2]));
        if (const Status done = convert_file(image_path, out_path, conversion); !done) {
            glyph::stop("An unexpected error result was met: " + quote_error_text(done.failure().text));
        }
        Py_INCREF(Py_None);
        return Py_None;
    });
}

PyObject* convert_raw_image_to_svg(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        const BoundArguments bound = bind_arguments(RAW_IMAGE_TO_SVG, args, nargs, kwnames);
        std::vector<std::uint8_t> encoded = convert_argument("img_bytes", bound[0], to_byte_vector);
        std::optional<std::string_view> format;
        if (PyObject* name = given_or_null(bound[1])) format = convert_argument("img_format", name, to_utf8);
        const Conversion conversion(settings_from_options(&bound[2]));
        std::optional<InputFormat> chosen = choose_format(encoded, format);
        return convert_to_text(EncodedPicture{std::move(encoded), chosen}, conversion);
    });
}

PyObject* convert_pixels_to_svg(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        const BoundArguments bound = bind_arguments(PIXELS_TO_SVG, args, nargs, kwnames);
        std::vector<std::uint8_t> pixels = convert_argument("rgba_pixels", bound[0], to_pixel_bytes);
        const auto [width, height] = convert_argument("size", bound[1], to_size);
        const Conversion conversion(settings_from_options(&bound[2]));

        const std::uint64_t count = pixels.size() / 4;
        std::uint64_t product = 0;
        // A product beyond 64 bits never matches, although the message shows it wrapped.
        const bool overflowed = __builtin_mul_overflow(width, height, &product);
        if (overflowed || product != count) {
            raise_exception("Length of rgba_pixels does not match given image size. Expected " +
                            std::to_string(product) + " (" + std::to_string(width) + " * " +
                            std::to_string(height) + "), got " + std::to_string(count) + ". ");
            return nullptr;
        }
        return convert_to_text(image_from_pixels(std::move(pixels), width, height), conversion);
    });
}

// The rendering switches that follow the eleven options.
RenderOptions render_options(PyObject* const* switches) {
    const auto truth = [](PyObject* object) {
        if (object == nullptr) return false;
        const int value = PyObject_IsTrue(object);
        if (value < 0) throw_python_error();
        return value == 1;
    };
    return {.view_box = truth(switches[0]), .opacity = truth(switches[1])};
}

// Ctrl-C for a conversion that runs with the interpreter lock released: the
// check takes the lock back to run the signal handlers, at most every
// CHECK_INTERVAL, so that the other threads keep it meanwhile. Its copies
// share one state: once stopped, every copy stops.
constexpr std::chrono::milliseconds CHECK_INTERVAL{20};

glyph::Interruption interruption_without_lock() {
    struct State {
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        bool stopped = false;
    };
    return glyph::Interruption([state = std::make_shared<State>()] {
        if (state->stopped) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - state->last < CHECK_INTERVAL) return false;
        state->last = now;
        const PyGILState_STATE lock = PyGILState_Ensure();
        state->stopped = PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
        PyGILState_Release(lock);
        return state->stopped;
    });
}

// Converts with the interpreter lock released and returns the document text
// as a str. The input holds no Python objects; the conversion's interruption
// must be one of interruption_without_lock().
PyObject* convert_without_lock(ConversionInput input, const Conversion& conversion, RenderOptions options) {
    std::optional<Result<SvgDocument>> document;
    ChunkedText text;
    {
        ReleasedLock released;
        document.emplace(convert(std::move(input), conversion));
        if (*document) text = render_svg_to_chunks(std::move(**document), 0, options, conversion.settings.interruption);
    }
    if (!*document) {
        raise_failure(document->failure());
        return nullptr;
    }
    return text_to_str(std::move(text));
}

PyObject* convert_array_to_svg(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        const BoundArguments bound = bind_arguments(ARRAY_TO_SVG, args, nargs, kwnames);
        require_buffer("pixels", bound[0], EXPECTED_PIXELS);
        const BufferExport pixels(bound[0], PyBUF_RECORDS_RO);
        check_pixel_array(pixels.view());
        Settings settings = settings_from_options(&bound[1]);
        settings.interruption = interruption_without_lock();
        const Conversion conversion(std::move(settings));
        const RenderOptions options = render_options(&bound[12]);
        // A copy taken with the lock held; the export stays until the call returns.
        return convert_without_lock(rgba_from_pixel_array(pixels.view()), conversion, options);
    });
}

// For the command line: an encoded picture whose format is recognised from
// its first bytes, else named by `fallback_format` (a file's extension).
PyObject* convert_encoded_to_svg(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        const BoundArguments bound = bind_arguments(ENCODED_TO_SVG, args, nargs, kwnames);
        require_buffer("data", bound[0], "a bytes-like object");
        std::optional<std::vector<std::uint8_t>> encoded;
        {
            const BufferExport data(bound[0], PyBUF_SIMPLE);
            encoded.emplace(data.bytes().begin(), data.bytes().end());
        }
        std::optional<std::string_view> fallback_format;
        if (PyObject* name = given_or_null(bound[1])) {
            fallback_format = convert_argument("fallback_format", name, to_utf8);
        }
        Settings settings = settings_from_options(&bound[2]);
        settings.interruption = interruption_without_lock();
        const Conversion conversion(std::move(settings));
        const RenderOptions options = render_options(&bound[13]);
        std::optional<InputFormat> format = format_from_signature(*encoded);
        if (!format && fallback_format) format = format_from_name(*fallback_format);
        return convert_without_lock(EncodedPicture{std::move(*encoded), format}, conversion, options);
    });
}

template <auto Function>
PyCFunction as_method() {
    // Fast-call functions are stored in the generic slot and called by their real type.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

constexpr int FAST_CALL_WITH_KEYWORDS = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef FUNCTIONS[] = {
    {"convert_image_to_svg_py", as_method<&convert_image_to_svg_py>(), FAST_CALL_WITH_KEYWORDS,
     "convert_image_to_svg_py(image_path, out_path, colormode=None, hierarchical=None, mode=None, "
     "filter_speckle=None, color_precision=None, layer_difference=None, corner_threshold=None, "
     "length_threshold=None, max_iterations=None, splice_threshold=None, path_precision=None)\n--\n\n"
     "Python binding"},
    {"convert_raw_image_to_svg", as_method<&convert_raw_image_to_svg>(), FAST_CALL_WITH_KEYWORDS,
     "convert_raw_image_to_svg(img_bytes, img_format=None, colormode=None, hierarchical=None, mode=None, "
     "filter_speckle=None, color_precision=None, layer_difference=None, corner_threshold=None, "
     "length_threshold=None, max_iterations=None, splice_threshold=None, path_precision=None)\n--\n\n"},
    {"convert_pixels_to_svg", as_method<&convert_pixels_to_svg>(), FAST_CALL_WITH_KEYWORDS,
     "convert_pixels_to_svg(rgba_pixels, size, colormode=None, hierarchical=None, mode=None, "
     "filter_speckle=None, color_precision=None, layer_difference=None, corner_threshold=None, "
     "length_threshold=None, max_iterations=None, splice_threshold=None, path_precision=None)\n--\n\n"},
    {"convert_array_to_svg", as_method<&convert_array_to_svg>(), FAST_CALL_WITH_KEYWORDS,
     "convert_array_to_svg(pixels, *, colormode=None, hierarchical=None, mode=None, filter_speckle=None, "
     "color_precision=None, layer_difference=None, corner_threshold=None, length_threshold=None, "
     "max_iterations=None, splice_threshold=None, path_precision=None, view_box=False, opacity=False)\n--\n\n"
     "Converts an array of pixels to SVG text, letting other threads run meanwhile.\n\n"
     "pixels is a C-contiguous uint8 array (numpy, memoryview, ...) of shape (height, width) for grey,\n"
     "or (height, width, 1|2|3|4) for grey, grey with alpha, RGB or RGBA. The document is the one\n"
     "convert_pixels_to_svg gives for the same pixels; view_box=True adds a viewBox so that viewers\n"
     "scale the drawing, opacity=True writes fill-opacity for shapes whose colour is translucent."},
};

// Not listed in __all__: the command line's converter of encoded files.
PyMethodDef PRIVATE_FUNCTIONS[] = {
    {"_convert_encoded_to_svg", as_method<&convert_encoded_to_svg>(), FAST_CALL_WITH_KEYWORDS,
     "_convert_encoded_to_svg(data, fallback_format=None, *, colormode=None, hierarchical=None, mode=None, "
     "filter_speckle=None, color_precision=None, layer_difference=None, corner_threshold=None, "
     "length_threshold=None, max_iterations=None, splice_threshold=None, path_precision=None, "
     "view_box=False, opacity=False)\n--\n\n"
     "Converts an encoded picture whose format its first bytes show, else fallback_format names."},
};

// Single-phase initialisation without per-module state (size 0): the
// interpreter calls the initialisation again on a second import, which is
// refused below, instead of silently copying the first module.
PyModuleDef MODULE_DEFINITION = {
    PyModuleDef_HEAD_INIT, "pixmorf", "Converts raster images to SVG documents.", 0, nullptr, nullptr,
    nullptr,           nullptr,   nullptr,
};

// Set once the module object has been created in this process.
bool module_created = false;

// The module's __all__, created as an empty list when it has none.
PyRef all_list(PyObject* module) {
    PyRef key = checked(PyUnicode_FromString("__all__"));
    if (PyRef existing = PyRef::steal(PyObject_GetAttr(module, key.get()))) return existing;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_python_error();
    PyErr_Clear();
    PyRef list = checked(PyList_New(0));
    check(PyObject_SetAttr(module, key.get(), list.get()));
    return list;
}

PyRef create_function(PyObject* module, PyMethodDef* definition) {
    const char* module_name = PyModule_GetName(module);
    if (module_name == nullptr) throw_python_error();
    PyRef module_name_object = checked(PyUnicode_FromStringAndSize(module_name, std::strlen(module_name)));
    PyRef function = checked(PyCMethod_New(definition, module, module_name_object.get(), nullptr));
    check(PyModule_AddObjectRef(module, definition->ml_name, function.get()));
    return checked(PyUnicode_FromStringAndSize(definition->ml_name, std::strlen(definition->ml_name)));
}

void add_function(PyObject* module, PyMethodDef* definition) {
    PyRef name = create_function(module, definition);
    PyRef all = all_list(module);
    check(PyList_Append(all.get(), name.get()));
}

PyObject* create_module() {
    PyRef module = checked(PyModule_Create2(&MODULE_DEFINITION, 1013));
    if (module_created) {
        PyErr_SetString(PyExc_ImportError, "pixmorf may only be initialised once per interpreter process");
        return nullptr;
    }
    module_created = true;
    for (PyMethodDef& definition : FUNCTIONS) add_function(module.get(), &definition);
    for (PyMethodDef& definition : PRIVATE_FUNCTIONS) create_function(module.get(), &definition);
    check(PyModule_AddStringConstant(module.get(), "__version__", PIXMORF_VERSION));
    // A module attribute (not in __all__), so that pickle finds the class by
    // name: a failure raised in a worker process reaches its parent as the
    // same class, also when the parent never raised one itself.
    PyObject* failure_type = internal_failure_type();
    if (failure_type == nullptr) throw_python_error();
    check(PyModule_AddObjectRef(module.get(), "InternalFailure", failure_type));
    return module.release();
}

}  // namespace

}  // namespace pixmorf::python

PyMODINIT_FUNC PyInit_pixmorf(void) {
    return pixmorf::python::guard([] { return pixmorf::python::create_module(); });
}
