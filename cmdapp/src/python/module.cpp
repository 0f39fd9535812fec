// The pixmorf extension module: its three functions and its initialisation.
#include <Python.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "arguments.hpp"
#include "converter/convert.hpp"
#include "converter/convert_file.hpp"
#include "converter/decode/decoded_image.hpp"
#include "converter/decode/image_input.hpp"
#include "errors.hpp"
#include "failure.hpp"
#include "options.hpp"
#include "pixel_buffer.hpp"
#include "py_ref.hpp"
#include "values.hpp"

namespace pixmorf::python {

namespace {

constexpr std::size_t ELEVEN = SHARED_OPTION_COUNT;
constexpr std::size_t EVERY_OPTION = OPTIONS.size();

constexpr Signature IMAGE_TO_SVG =
    signature_with_options("convert_image_to_svg_py", std::array{"image_path", "out_path"}, 2, MAX_PARAMETERS, ELEVEN);
constexpr Signature RAW_IMAGE_TO_SVG =
    signature_with_options("convert_raw_image_to_svg", std::array{"img_bytes", "img_format"}, 1, MAX_PARAMETERS, ELEVEN);
constexpr Signature PIXELS_TO_SVG =
    signature_with_options("convert_pixels_to_svg", std::array{"rgba_pixels", "size"}, 2, MAX_PARAMETERS, ELEVEN);
// The functions beside those three take their options by keyword only.
constexpr Signature ARRAY_TO_SVG = signature_with_options("convert_array_to_svg", std::array{"pixels"}, 1, 1, EVERY_OPTION);
constexpr Signature CONVERT = signature_with_options("convert", std::array{"source", "output", "format"}, 1, 2, EVERY_OPTION);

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
// picture that does not decode (whatever the reason), else one text for
// every other failure.
void raise_failure(const Failure& failure) {
    if (failure.kind == FailureKind::Undecodable) return raise_exception(failure.text);
    raise_exception(is_decode_failure(failure.kind) ? DECODE_FAILED : CONVERSION_FAILED);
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
    const Settings& settings = conversion.settings;
    return text_to_str(
        render_svg_to_chunks(std::move(*document), ThreadPlan::of(conversion), settings.render, settings.interruption));
}

PyObject* convert_image_to_svg_py(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        const BoundArguments bound = bind_arguments(IMAGE_TO_SVG, args, nargs, kwnames);
        const std::string image_path(convert_argument("image_path", bound[0], to_utf8));
        const std::string out_path(convert_argument("out_path", bound[1], to_utf8));
        const Conversion conversion(lenient_settings(IMAGE_TO_SVG, bound));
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
        const Conversion conversion(lenient_settings(RAW_IMAGE_TO_SVG, bound));
        std::optional<InputFormat> chosen = choose_format(encoded, format);
        return convert_to_text(EncodedPicture{std::move(encoded), chosen}, conversion);
    });
}

PyObject* convert_pixels_to_svg(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        const BoundArguments bound = bind_arguments(PIXELS_TO_SVG, args, nargs, kwnames);
        std::vector<std::uint8_t> pixels = convert_argument("rgba_pixels", bound[0], to_pixel_bytes);
        const auto [width, height] = convert_argument("size", bound[1], to_size);
        const Conversion conversion(lenient_settings(PIXELS_TO_SVG, bound));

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
        // The decoders' limit: a picture this large is refused before any work.
        if (!PixelLimit{}.admits(width, height)) raise_over_limit(width, height, DEFAULT_PIXEL_LIMIT);
        return convert_to_text(image_from_pixels(std::move(pixels), width, height), conversion);
    });
}

// ---- The functions beside the original three ------------------------------
//
// They check their options, raise Python's usual exceptions and release the
// interpreter lock for all of their work: reading the input file, decoding,
// converting, and writing the text or the output file.

// The interpreter's exit and the conversions that run without its lock. A
// daemon thread may be inside such a conversion when the interpreter exits.
// Once the interpreter is finalizing, a thread that takes the lock back is
// ended on the spot by the C library's forced unwinding of its stack. That
// unwinding must not pass through the conversion's frames: from noexcept
// frames it aborts the process, and where the module carries its own C++
// runtime and unwinder (the binary wheel) the system's unwinder cannot read
// their frames and crashes. Either way the exit status is lost. So an exit
// hook, run before finalizing starts, marks the interpreter as exiting
// without taking the lock; a conversion thread that then wants the lock
// back stops instead, for the short rest of the process. The hook waits,
// with the lock given up, for threads that had decided to take the lock
// before it ran. The state is process-wide, as the interpreter it watches.
struct ExitState {
    std::mutex mutex;
    std::condition_variable idle;
    bool exiting = false;
    int lock_takers = 0;  // threads between deciding to take the lock and holding it or giving it back
};

ExitState& exit_state() {
    static ExitState state;
    return state;
}

PyObject* stop_conversions_at_exit(PyObject*, PyObject*) {
    ExitState& state = exit_state();
    {
        const std::lock_guard lock(state.mutex);
        state.exiting = true;
    }
    PyThreadState* saved = PyEval_SaveThread();
    {
        std::unique_lock lock(state.mutex);
        state.idle.wait(lock, [&state] { return state.lock_takers == 0; });
    }
    PyEval_RestoreThread(saved);
    Py_INCREF(Py_None);
    return Py_None;
}

// Takes the interpreter lock back after a conversion. Once the interpreter
// is exiting, the thread instead waits here until the process ends: it
// never runs Python code again, and no stack unwinding passes through it.
void take_lock_back(PyThreadState* saved) {
    ExitState& exit = exit_state();
    bool exiting = false;
    {
        const std::lock_guard lock(exit.mutex);
        exiting = exit.exiting;
        if (!exiting) ++exit.lock_takers;
    }
    while (exiting) std::this_thread::sleep_for(std::chrono::hours(1));
    PyEval_RestoreThread(saved);
    {
        const std::lock_guard lock(exit.mutex);
        --exit.lock_takers;
    }
    exit.idle.notify_all();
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
    const auto state = std::make_shared<State>();
    // Takes the lock and runs the signal handlers, unless the interpreter is exiting.
    const auto look = [state] {
        ExitState& exit = exit_state();
        {
            const std::lock_guard lock(exit.mutex);
            if (exit.exiting) return state->stopped = true;
            ++exit.lock_takers;
        }
        const PyGILState_STATE lock = PyGILState_Ensure();
        state->stopped = PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
        PyGILState_Release(lock);
        {
            const std::lock_guard guard(exit.mutex);
            --exit.lock_takers;
        }
        exit.idle.notify_all();
        return state->stopped;
    };
    const auto look_now = [state, look] { return state->stopped || look(); };
    const auto look_now_and_then = [state, look] {
        if (state->stopped) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - state->last < CHECK_INTERVAL) return false;
        state->last = now;
        return look();
    };
    return glyph::Interruption(look_now_and_then, look_now);
}

// A conversion prepared with the lock held, holding no Python object: the
// input, the output file (none: the text is returned) and the options.
struct LockFreeJob {
    std::variant<std::string, std::vector<std::uint8_t>, glyph::RgbaRaster> source;  // a file's path, encoded bytes, pixels
    std::optional<std::string> format_name;
    std::optional<std::string> output_path;
    Conversion conversion;
};

struct Written {};
// What the work without the lock gave: the text, a written file, an
// expected failure, or what it threw.
using LockFreeOutcome = std::variant<ChunkedText, Written, Failure, std::exception_ptr>;

LockFreeOutcome run_job(LockFreeJob& job) noexcept {
    try {
        const Conversion& conversion = job.conversion;
        ConversionInput input;
        if (auto* path = std::get_if<std::string>(&job.source)) {
            Result<std::vector<std::uint8_t>> bytes = read_picture_file(*path);
            if (!bytes) return std::move(bytes).failure();
            std::optional<InputFormat> format = format_of_file(*bytes, job.format_name, *path);
            input = EncodedPicture{std::move(*bytes), format};
        } else if (auto* encoded = std::get_if<std::vector<std::uint8_t>>(&job.source)) {
            std::optional<InputFormat> format = format_from_signature(*encoded);
            if (!format && job.format_name) format = format_from_name(*job.format_name);
            input = EncodedPicture{std::move(*encoded), format};
        } else {
            input = std::move(std::get<glyph::RgbaRaster>(job.source));
        }
        Result<SvgDocument> document = convert(std::move(input), conversion);
        if (!document) return std::move(document).failure();
        const glyph::Interruption& interruption = conversion.settings.interruption;
        if (job.output_path) {
            conversion.check();
            Status written = write_svg_file(*document, *job.output_path, conversion.settings.render, interruption,
                                            ThreadPlan::of(conversion));
            if (!written) return std::move(written).failure();
            return Written{};
        }
        return render_svg_to_chunks(std::move(*document), ThreadPlan::of(conversion), conversion.settings.render,
                                    interruption);
    } catch (...) {
        return std::current_exception();
    }
}

// Raises OSError (the subclass its error number selects) for `filename`.
[[noreturn]] void raise_os_error(int error, const std::string& text, PyObject* filename) {
    PyRef exception = PyRef::steal(PyObject_CallFunction(PyExc_OSError, "isO", error, text.c_str(), filename));
    if (exception) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
    throw_python_error();
}

// The Python names of the job's files, for messages: borrowed from the call's arguments.
struct JobNames {
    PyObject* source = nullptr;  // the input path object, when the source is a file
    PyObject* output = nullptr;
};

[[noreturn]] void raise_job_failure(const Failure& failure, const JobNames& names) {
    switch (failure.kind) {
        case FailureKind::Unreadable: raise_os_error(failure.system_error, failure.text, names.source);
        case FailureKind::Unwritable:
            raise_os_error(failure.system_error, std::generic_category().message(failure.system_error), names.output);
        case FailureKind::Undecodable: {
            std::string message = "not a picture in a format that pixmorf decodes, or a damaged one";
            if (names.source != nullptr) {
                PyRef shown = PyRef::steal(PyObject_Repr(names.source));
                if (!shown) throw_python_error();
                message = std::string(to_utf8(shown.get())) + " is " + message;
            } else {
                message = "the data is " + message;
            }
            raise_error(decode_error_type(), message);
        }
        case FailureKind::TooLarge: raise_error(PyExc_MemoryError, failure.text + " (pixmorf.MAX_IMAGE_PIXELS)");
        case FailureKind::OutOfMemory: raise_error(PyExc_MemoryError, failure.text);
        case FailureKind::Unconvertible:
            raise_error(conversion_error_type(),
                        "every colour is in use, so none is left to mark the transparent pixels with; "
                        "binary mode, or the picture without its transparency, converts");
    }
    glyph::stop("a failure of an unknown kind");
}

// Gives the outcome to Python: the text as a str, None for a written file,
// or the exception.
PyObject* finish_job(LockFreeOutcome outcome, const JobNames& names) {
    if (auto* text = std::get_if<ChunkedText>(&outcome)) return text_to_str(std::move(*text));
    if (std::holds_alternative<Written>(outcome)) {
        Py_INCREF(Py_None);
        return Py_None;
    }
    if (auto* failure = std::get_if<Failure>(&outcome)) raise_job_failure(*failure, names);
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const WriteFailed& failed) {
        raise_os_error(failed.system_error, std::generic_category().message(failed.system_error), names.output);
    }
    // Every other exception has left by now, to the guard.
}

// Runs a job prepared with the lock held and gives its outcome to Python,
// with the lock released meanwhile (see take_lock_back).
template <class Prepare>
PyObject* run_without_lock(Prepare&& prepare) {
    std::optional<LockFreeJob> job;
    JobNames names;
    const auto prepared = [&]() -> PyObject* {
        job.emplace(prepare(names));
        return Py_None;
    };
    if (guard(prepared, Diagnostic::Quiet) == nullptr) return nullptr;
    PyThreadState* saved = PyEval_SaveThread();
    LockFreeOutcome outcome = run_job(*job);
    job.reset();
    take_lock_back(saved);
    return guard([&] { return finish_job(std::move(outcome), names); }, Diagnostic::Quiet);
}

// The limit on pixels of a picture given as an array: the module's
// MAX_IMAGE_PIXELS (None: no limit).
std::optional<std::uint64_t> pixel_limit(PyObject* module) {
    PyRef limit = PyRef::steal(PyObject_GetAttrString(module, "MAX_IMAGE_PIXELS"));
    if (!limit) throw_python_error();
    if (limit.get() == Py_None) return std::nullopt;
    return convert_argument("MAX_IMAGE_PIXELS", limit.get(), to_u64);
}

// The pixels of an array, within the module's limit.
glyph::RgbaRaster pixels_within_limit(PyObject* module, const char* parameter, PyObject* array) {
    const BufferExport pixels(array, PyBUF_RECORDS_RO);
    check_pixel_array(parameter, pixels.view());
    const auto [width, height] = array_size(pixels.view());
    if (const auto limit = pixel_limit(module); limit && width * height > *limit) {
        raise_over_limit(width, height, *limit);
    }
    return rgba_from_pixel_array(pixels.view());
}

// The module's limit for encoded pictures: MAX_IMAGE_PIXELS, or the widest
// the decoders take for None.
PixelLimit decode_limit(PyObject* module) {
    return PixelLimit{pixel_limit(module).value_or(LARGEST_PIXEL_LIMIT)};
}

std::string path_argument(PyObject* object) {
    PyObject* encoded = nullptr;
    if (PyUnicode_FSConverter(object, &encoded) == 0) throw_python_error();
    PyRef owned = PyRef::steal(encoded);
    return {PyBytes_AsString(encoded), static_cast<std::size_t>(PyBytes_Size(encoded))};
}

bool is_path(PyObject* object) {
    if (PyUnicode_Check(object)) return true;
    if (PyBytes_Check(object) || PyByteArray_Check(object)) return false;  // data, not a name
    return PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__fspath__") != 0;
}

// The bytes of a bytes-like object, whatever its strides.
std::vector<std::uint8_t> encoded_bytes(const Py_buffer& view) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(view.len));
    if (PyBuffer_ToContiguous(bytes.data(), &view, view.len, 'C') < 0) throw_python_error();
    return bytes;
}

// A binary file object read to its end.
std::vector<std::uint8_t> read_file_object(PyObject* file) {
    PyRef data = PyRef::steal(PyObject_CallMethod(file, "read", nullptr));
    if (!data) throw_python_error();
    if (PyObject_CheckBuffer(data.get()) == 0) {
        PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(data.get())));
        if (type_name) {
            PyErr_Format(PyExc_TypeError, "argument 'source': read() gave %U, not bytes (open the file in binary mode)",
                         type_name.get());
        }
        throw_python_error();
    }
    const BufferExport view(data.get(), PyBUF_RECORDS_RO);
    return encoded_bytes(view.view());
}

// The format name, checked against the formats that decode.
std::optional<std::string> checked_format(PyObject* object) {
    if (object == nullptr || object == Py_None) return std::nullopt;
    const std::string_view name = convert_argument("format", object, to_utf8);
    std::string lowered(name);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string accepted;
    for (std::string_view known : decodable_format_names()) {
        if (lowered == known) return lowered;
        accepted += (accepted.empty() ? "'" : ", '") + std::string(known) + "'";
    }
    PyRef shown = PyRef::steal(PyObject_Repr(object));
    if (shown) PyErr_Format(PyExc_ValueError, "format must be None or one of %s, not %U", accepted.c_str(), shown.get());
    throw_python_error();
}

// The options of a function beside the three, with the lock-free interruption.
Conversion lock_free_conversion(Settings settings) {
    settings.interruption = interruption_without_lock();
    return Conversion(std::move(settings));
}

PyObject* convert_array_to_svg(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return run_without_lock([&](JobNames&) {
        const BoundArguments bound = bind_arguments(ARRAY_TO_SVG, args, nargs, kwnames);
        require_buffer("pixels", bound[0], EXPECTED_PIXELS);
        Settings settings = checked_settings(ARRAY_TO_SVG, bound);
        return LockFreeJob{pixels_within_limit(module, "pixels", bound[0]), std::nullopt, std::nullopt,
                           lock_free_conversion(std::move(settings))};
    });
}

PyObject* convert_any(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return run_without_lock([&](JobNames& names) {
        const BoundArguments bound = bind_arguments(CONVERT, args, nargs, kwnames);
        PyObject* source = argument(CONVERT, bound, "source");
        PyObject* output = argument(CONVERT, bound, "output");
        Settings settings = checked_settings(CONVERT, bound);
        settings.pixel_limit = decode_limit(module);
        std::optional<std::string> format = checked_format(argument(CONVERT, bound, "format"));
        std::optional<std::string> output_path;
        if (output != nullptr && output != Py_None) {
            if (!is_path(output) && !PyBytes_Check(output)) raise_wrong_argument("output", output, "None or a path");
            output_path = path_argument(output);
            names.output = output;
        }
        LockFreeJob job{std::string(), std::move(format), std::move(output_path),
                        lock_free_conversion(std::move(settings))};
        if (is_path(source)) {
            job.source = path_argument(source);
            names.source = source;
        } else if (PyObject_CheckBuffer(source) != 0) {
            const BufferExport view(source, PyBUF_RECORDS_RO);
            if (view.view().ndim <= 1 && view.view().itemsize == 1) {
                job.source = encoded_bytes(view.view());
            } else {
                job.source = pixels_within_limit(module, "source", source);
            }
        } else if (PyObject_HasAttrString(source, "read") != 0) {
            job.source = read_file_object(source);
        } else {
            raise_wrong_argument("source", source,
                                 "a path (str or os.PathLike), a bytes-like object, a binary file object or an array");
        }
        return job;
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
    // The docstrings of these two are made from the option table at initialisation.
    {"convert", as_method<&convert_any>(), FAST_CALL_WITH_KEYWORDS, nullptr},
    {"convert_array_to_svg", as_method<&convert_array_to_svg>(), FAST_CALL_WITH_KEYWORDS, nullptr},
};

// Not listed in __all__: the exit hook that stops conversions running without the lock.
PyMethodDef PRIVATE_FUNCTIONS[] = {
    {"_stop_conversions_at_exit", stop_conversions_at_exit, METH_NOARGS,
     "Stops every conversion that runs without the interpreter lock; registered with atexit."},
};

constexpr const char* CONVERT_SUMMARY =
    "Converts a picture to an SVG document, letting other threads run meanwhile.\n"
    "\n"
    "source is the path (str or os.PathLike) of an image file; bytes or any other bytes-like object\n"
    "holding an encoded image; a binary file object, read to its end; or an array of pixels (numpy,\n"
    "memoryview, ...) shaped (height, width) for grey or (height, width, 1|2|3|4) for grey, grey with\n"
    "alpha, RGB or RGBA, of uint8, bool or float (0 to 1) items, in any memory layout.\n"
    "\n"
    "Without output the document is returned as a str. With output (a path) it is written there and\n"
    "None is returned: a regular file is replaced only once its new content is complete, a symbolic\n"
    "link is followed, a FIFO or a device is written directly, and a replaced file keeps its\n"
    "permissions.\n"
    "\n"
    "The format of encoded input is the one its first bytes show, else the one format names, else the\n"
    "one the file name's extension names (TGA files show none).\n";

constexpr const char* ARRAY_SUMMARY =
    "Converts an array of pixels to SVG text, letting other threads run meanwhile.\n"
    "\n"
    "pixels is an array (numpy, memoryview, ...) shaped (height, width) for grey, or (height, width,\n"
    "1|2|3|4) for grey, grey with alpha, RGB or RGBA, of uint8, bool or float (0 to 1) items, in any\n"
    "memory layout. The document is the one convert_pixels_to_svg gives for the same pixels, with\n"
    "the options checked. convert(pixels) gives the same.\n";

constexpr const char* RAISES =
    "Raises:\n"
    "  TypeError: an argument of a type the function does not take.\n"
    "  ValueError: an option out of its range; the message names the option and what it accepts.\n"
    "  FileNotFoundError, PermissionError, IsADirectoryError, OSError: the input cannot be read or the\n"
    "    output cannot be written (the exception's filename names the file); a FIFO or a device as\n"
    "    input is refused at once.\n"
    "  pixmorf.DecodeError (a ValueError): the data is no picture in a format pixmorf decodes.\n"
    "  pixmorf.ConversionError (a ValueError): colour mode finds no unused colour to mark the\n"
    "    transparent pixels with.\n"
    "  MemoryError: a picture of more pixels than pixmorf.MAX_IMAGE_PIXELS (refused before its\n"
    "    pixels are decoded or copied), or memory ran out.\n"
    "  KeyboardInterrupt, or what a signal handler raises: the conversion stopped; no output file\n"
    "    was created or changed.\n";

// The docstrings of the functions beside the three, made once.
const std::string& convert_docstring() {
    static const std::string text =
        docstring(CONVERT, "source, output=None, *, format=None", CONVERT_SUMMARY, RAISES);
    return text;
}

const std::string& array_docstring() {
    static const std::string text = docstring(ARRAY_TO_SVG, "pixels, *", ARRAY_SUMMARY, RAISES);
    return text;
}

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

// A class the module exports and lists in __all__.
void add_exception(PyObject* module, const char* name, PyObject* type) {
    if (type == nullptr) throw_python_error();
    check(PyModule_AddObjectRef(module, name, type));
    PyRef all = all_list(module);
    PyRef name_object = checked(PyUnicode_FromString(name));
    check(PyList_Append(all.get(), name_object.get()));
}

// The names format= accepts, which are also the extensions of image files.
PyObject* format_names_tuple() {
    const std::vector<std::string_view> names = decodable_format_names();
    PyRef tuple = checked(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
    for (std::size_t i = 0; i < names.size(); ++i) {
        PyObject* name = PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size()));
        if (name == nullptr) throw_python_error();
        PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), name);
    }
    return tuple.release();
}

void register_exit_hook(PyObject* module) {
    PyRef hook = checked(PyObject_GetAttrString(module, "_stop_conversions_at_exit"));
    PyRef atexit = checked(PyImport_ImportModule("atexit"));
    PyRef registered = checked(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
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
    for (PyMethodDef& definition : FUNCTIONS) {
        if (std::string_view(definition.ml_name) == "convert") definition.ml_doc = convert_docstring().c_str();
        if (std::string_view(definition.ml_name) == "convert_array_to_svg") definition.ml_doc = array_docstring().c_str();
        add_function(module.get(), &definition);
    }
    for (PyMethodDef& definition : PRIVATE_FUNCTIONS) create_function(module.get(), &definition);
    add_exception(module.get(), "ConversionError", conversion_error_type());
    add_exception(module.get(), "DecodeError", decode_error_type());
    PyRef limit = checked(PyLong_FromUnsignedLongLong(DEFAULT_PIXEL_LIMIT));
    check(PyModule_AddObjectRef(module.get(), "MAX_IMAGE_PIXELS", limit.get()));
    PyRef all = all_list(module.get());
    PyRef limit_name = checked(PyUnicode_FromString("MAX_IMAGE_PIXELS"));
    check(PyList_Append(all.get(), limit_name.get()));
    PyRef table = checked(options_table());
    check(PyModule_AddObjectRef(module.get(), "_OPTIONS", table.get()));
    PyRef formats = checked(format_names_tuple());
    check(PyModule_AddObjectRef(module.get(), "_FORMATS", formats.get()));
    register_exit_hook(module.get());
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
