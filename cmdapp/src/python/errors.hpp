#pragma once
// Turning C++ failures into Python exceptions. Every entry point from the
// interpreter runs inside `guard`, so no C++ exception reaches it.
#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pixmorf::python {

// Thrown after a Python exception has been set, to unwind to the guard.
struct PythonErrorSet {};

[[noreturn]] inline void throw_python_error() { throw PythonErrorSet{}; }

// Whether an internal failure also writes its diagnostic to stderr: the
// original three functions write it; the functions beside them leave the
// report to the caller, which has the exception.
enum class Diagnostic : bool { Quiet, Written };

// The internal-failure exception class (a borrowed reference), created on
// first use and kept for the life of the process; null with a Python error
// set when it cannot be created.
PyObject* internal_failure_type();

// Raises the internal-failure exception with `message` (a generic text when
// empty), after writing a diagnostic with the message and `where` to stderr
// unless it is to be quiet.
void raise_internal_failure(std::string_view message, std::string_view where,
                            Diagnostic diagnostic = Diagnostic::Written);

// Raises Exception with `message`.
void raise_exception(std::string_view message);

// The classes of the functions beside the original three (borrowed
// references, created on first use like internal_failure_type()):
// ConversionError(ValueError) for a picture that cannot be converted as
// asked, and its subclass DecodeError for data that is no picture.
PyObject* conversion_error_type();
PyObject* decode_error_type();

// Raises `type` (null: the error of creating it stays set) with `message`.
[[noreturn]] void raise_error(PyObject* type, std::string_view message);

// Raises MemoryError for a picture of width x height pixels, more than `limit`.
[[noreturn]] void raise_over_limit(std::uint64_t width, std::uint64_t height, std::uint64_t limit);

// Raises TypeError "argument '<parameter>': expected <expected>, got <type name>".
[[noreturn]] void raise_wrong_argument(const char* parameter, PyObject* object, const char* expected);

// If the pending error is a TypeError, replaces it by a TypeError whose
// message is "argument '<parameter>': " and the old message, with the old
// error as its cause. Other errors stay as they are.
void prefix_type_error(const char* parameter);

// `text` in double quotes, with quotes, backslashes and control characters
// escaped.
std::string quote_error_text(std::string_view text);

// Sets the Python exception for the C++ exception being handled.
void set_error_from_current_exception(Diagnostic diagnostic = Diagnostic::Written) noexcept;

template <class Body>
PyObject* guard(Body&& body, Diagnostic diagnostic = Diagnostic::Written) noexcept {
    try {
        return body();
    } catch (...) {
        set_error_from_current_exception(diagnostic);
        return nullptr;
    }
}

}  // namespace pixmorf::python
