/*
 * Sets Python exceptions for C++ failures and builds the module's own exception classes.
 * lasting_class creates each class lazily and caches it in a function-local static for the
 * process. The raise helpers turn text into a str and set it as the exception value; some then
 * throw PythonErrorSet to unwind to the guard, and others only set the error.
 * set_error_from_current_exception maps each kind of C++ exception to a Python one, and
 * quote_error_text escapes text for messages.
 */
#include "errors.hpp"

#include <exception>
#include <new>

#include "failure.hpp"
#include "interruption.hpp"
#include "py_ref.hpp"

namespace pixmorf::python {

namespace {

constexpr const char* INTERNAL_FAILURE_NAME = "pixmorf.InternalFailure";
constexpr const char* INTERNAL_FAILURE_DOC =
    "Raised when the native code of pixmorf fails.\n"
    "\n"
    "Like SystemExit it derives from BaseException, not from Exception, so it\n"
    "normally propagates to the top and ends the interpreter.";
constexpr std::string_view GENERIC_FAILURE_TEXT = "pixmorf failed in its native code for an unknown reason";
constexpr std::string_view UNKNOWN_PLACE = "an unknown place";

// A class derived from `base`, created once and kept for the life of the process.
PyObject* lasting_class(PyObject*& type, const char* name, const char* doc, PyObject* base) {
    // A null base means creating the base class failed: its error is still set and null is
    // returned. The created class is never released, so the borrowed pointer stays valid.
    if (type == nullptr && base != nullptr) {
        PyObject* created = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
        if (created == nullptr) return nullptr;
        // Creating a class runs Python code; another thread may have won meanwhile.
        if (type == nullptr) {
            type = created;
        } else {
            Py_DECREF(created);
        }
    }
    return type;
}

}  // namespace

// Each getter has its own static, so each class is created at most once per process; when creation
// fails, the static stays null and the next call tries again.
PyObject* internal_failure_type() {
    static PyObject* type = nullptr;
    return lasting_class(type, INTERNAL_FAILURE_NAME, INTERNAL_FAILURE_DOC, PyExc_BaseException);
}

namespace {

PyRef text_object(std::string_view text) {
    // "replace" turns bytes that are not valid UTF-8 into U+FFFD instead of failing.
    return PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

void append_hex(std::string& out, unsigned value) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    out += "\\u{";
    if (value >= 16) out += DIGITS[value / 16];
    out += DIGITS[value % 16];
    out += '}';
}

}  // namespace

void raise_internal_failure(std::string_view message, std::string_view where, Diagnostic diagnostic) {
    // Copied into std::string because the stderr and C API calls need text that ends in a zero
    // byte.
    const std::string text(message.empty() ? GENERIC_FAILURE_TEXT : message);
    const std::string place(where.empty() ? UNKNOWN_PLACE : where);
    if (diagnostic == Diagnostic::Written) {
        PySys_FormatStderr("pixmorf: internal failure at %s: %s\n", place.c_str(), text.c_str());
    }
    PyObject* type = internal_failure_type();
    // Returns without throwing when the class or the text cannot be made; the error from that
    // failure is then the pending one.
    if (type == nullptr) return;
    PyRef value = text_object(text);
    if (!value) return;
    PyErr_SetObject(type, value.get());
}

void raise_exception(std::string_view message) {
    PyRef value = text_object(message);
    if (!value) return;
    PyErr_SetObject(PyExc_Exception, value.get());
}

PyObject* conversion_error_type() {
    static PyObject* type = nullptr;
    return lasting_class(type, "pixmorf.ConversionError",
                         "Raised by pixmorf.convert and convert_array_to_svg for a picture that cannot be\n"
                         "converted as asked. A ValueError.",
                         PyExc_ValueError);
}

// Its base is ConversionError, so asking for DecodeError first also creates ConversionError; if
// that fails, null goes in as the base and null comes back.
PyObject* decode_error_type() {
    static PyObject* type = nullptr;
    return lasting_class(type, "pixmorf.DecodeError",
                         "Raised by pixmorf.convert for data that is no picture in a format pixmorf decodes,\n"
                         "or a damaged one. A ConversionError, and so a ValueError.",
                         conversion_error_type());
}

void raise_error(PyObject* type, std::string_view message) {
    if (type != nullptr) {
        PyRef value = text_object(message);
        if (value) PyErr_SetObject(type, value.get());
    }
    throw_python_error();
}

void raise_over_limit(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
    const std::string message = "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is more than the limit of " + std::to_string(limit) +
                                " pixels (pixmorf.MAX_IMAGE_PIXELS)";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw_python_error();
}

void raise_wrong_argument(const char* parameter, PyObject* object, const char* expected) {
    // If the type name cannot be had, its error is left pending instead of the TypeError.
    PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(object)));
    if (type_name) {
        PyErr_Format(PyExc_TypeError, "argument '%s': expected %s, got %U", parameter, expected, type_name.get());
    }
    throw_python_error();
}

void prefix_type_error(const char* parameter) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    // The original error is taken out of the pending state before any other call, so building the
    // message cannot mix with it.
    PyRef original = PyRef::steal(PyErr_GetRaisedException());
    PyRef original_text = PyRef::steal(PyObject_Str(original.get()));
    PyRef message;
    if (original_text) {
        message = PyRef::steal(PyUnicode_FromFormat("argument '%s': %U", parameter, original_text.get()));
    }
    if (!message) {
        // The message cannot be built; keep the original error.
        PyErr_Clear();
        PyErr_SetRaisedException(original.release());
        return;
    }
    PyErr_SetObject(PyExc_TypeError, message.get());
    // Setting the new error and taking it back yields the exception object itself, on which the
    // original is hung as the cause before it is raised again.
    PyRef replacement = PyRef::steal(PyErr_GetRaisedException());
    PyException_SetCause(replacement.get(), original.release());
    PyErr_SetRaisedException(replacement.release());
}

std::string quote_error_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            append_hex(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // A C1 control character, U+0080 to U+009F, in UTF-8.
            append_hex(out, static_cast<unsigned char>(text[++i]));
        } else {
            // Other bytes, including the rest of any UTF-8 sequence, pass through unchanged.
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    return out;
}

void set_error_from_current_exception(Diagnostic diagnostic) noexcept {
    try {
        try {
            // Rethrowing the exception being handled lets one catch list pick its kind; the outer
            // try catches anything the reporting itself throws.
            throw;
        } catch (const PythonErrorSet&) {
            // The Python error is already set.
        } catch (const glyph::Interrupted&) {
            // The exception that the signal handler raised stays pending.
            if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        } catch (const glyph::InternalFailure& failure) {
            // A memory-limit failure becomes a plain MemoryError; every other internal failure
            // becomes the module's InternalFailure.
            if (failure.cause == glyph::FailureCause::MemoryLimit) {
                PyErr_SetString(PyExc_MemoryError, failure.message.c_str());
            } else {
                raise_internal_failure(failure.message, failure.where, diagnostic);
            }
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::exception& failure) {
            raise_internal_failure(failure.what(), UNKNOWN_PLACE, diagnostic);
        } catch (...) {
            raise_internal_failure(GENERIC_FAILURE_TEXT, UNKNOWN_PLACE, diagnostic);
        }
    } catch (...) {
        // Reporting the failure failed itself (out of memory while building the text).
        PyErr_NoMemory();
    }
}

}  // namespace pixmorf::python
