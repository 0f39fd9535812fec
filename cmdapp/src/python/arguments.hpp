#pragma once
// Binding the positional array and keyword names of a fast call to the
// parameters of a function, by the interpreter's usual rules and messages.
#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace pixmorf::python {

inline constexpr std::size_t MAX_PARAMETERS = 24;

// The first `positional` parameters may be given by position or keyword, the
// rest by keyword only; the first `required` have no default.
struct Signature {
    const char* function_name;
    std::array<const char*, MAX_PARAMETERS> parameters{};
    std::size_t count = 0;
    std::size_t positional = 0;
    std::size_t required = 0;

    // Without `positional`, every parameter may be given by position.
    constexpr Signature(const char* name, std::initializer_list<const char*> names, std::size_t required_,
                        std::size_t positional_ = MAX_PARAMETERS)
        : function_name(name), count(names.size()), positional(positional_ < count ? positional_ : count),
          required(required_) {
        std::size_t i = 0;
        for (const char* parameter : names) parameters[i++] = parameter;
    }
};

// Borrowed references, one per parameter; nullptr where the argument was left out.
using BoundArguments = std::array<PyObject*, MAX_PARAMETERS>;

// Throws PythonErrorSet with a TypeError set when the call does not fit.
BoundArguments bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames);

}  // namespace pixmorf::python
