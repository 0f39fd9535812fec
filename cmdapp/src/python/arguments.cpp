/*
 * Fits the arguments of a fast call to a Signature and raises the interpreter's own TypeError
 * texts when they do not fit. bind_arguments places positional values, then keyword values, then
 * checks the positional count and the required parameters, in that order, so the first problem
 * found matches what the interpreter reports. Each raise helper sets a TypeError and throws
 * PythonErrorSet.
 */
#include "arguments.hpp"

#include <string>
#include <vector>

#include "errors.hpp"

namespace pixmorf::python {

namespace {

[[noreturn]] void raise_type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    throw_python_error();
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'" as the interpreter lists them.
std::string quoted_name_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The comma appears only for three or more names, which gives the serial comma before
            // the final " and ".
            if (names.size() > 2) out += ",";
            out += i + 1 == names.size() ? " and " : " ";
        }
        out += "'";
        out += names[i];
        out += "'";
    }
    return out;
}

// If building the message fails, the error from that failure stays set and is what the caller
// sees.
[[noreturn]] void raise_unexpected_keyword(const Signature& signature, PyObject* keyword) {
    // %S keeps keywords that are not valid UTF-8 (lone surrogates) as they are.
    PyObject* message = PyUnicode_FromFormat("%s() got an unexpected keyword argument '%S'",
                                             signature.function_name, keyword);
    if (message != nullptr) {
        PyErr_SetObject(PyExc_TypeError, message);
        Py_DECREF(message);
    }
    throw_python_error();
}

[[noreturn]] void raise_too_many_positional(const Signature& signature, Py_ssize_t given) {
    std::string message = std::string(signature.function_name) + "() takes ";
    const std::size_t positional = signature.positional;
    // With required 1 and positional 2, three arguments give "f() takes from 1 to 2 positional
    // arguments but 3 were given".
    if (signature.required < positional) {
        message += "from " + std::to_string(signature.required) + " to " + std::to_string(positional) +
                   " positional arguments";
    } else {
        message += std::to_string(positional) + " positional argument" + (positional == 1 ? "" : "s");
    }
    message += " but " + std::to_string(given) + (given == 1 ? " was given" : " were given");
    raise_type_error(message);
}

[[noreturn]] void raise_missing(const Signature& signature, const std::vector<const char*>& missing) {
    const std::size_t count = missing.size();
    raise_type_error(std::string(signature.function_name) + "() missing " + std::to_string(count) +
                     " required positional argument" + (count == 1 ? "" : "s") + ": " +
                     quoted_name_list(missing));
}

}  // namespace

BoundArguments bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    BoundArguments bound{};
    const auto positional = static_cast<std::size_t>(nargs);
    // Only as many values as the signature takes by position are stored; the surplus is reported
    // after the keywords are checked.
    for (std::size_t i = 0; i < positional && i < signature.positional; ++i) bound[i] = args[i];

    // Keywords first, as the interpreter does: an unknown or repeated keyword
    // is reported even when there are also too many positional arguments.
    const Py_ssize_t keyword_count = kwnames == nullptr ? 0 : PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
        PyObject* keyword = PyTuple_GetItem(kwnames, k);
        if (keyword == nullptr) throw_python_error();
        std::size_t index = 0;
        // Linear search by name; a keyword that matches no parameter leaves index at count.
        while (index < signature.count &&
               PyUnicode_CompareWithASCIIString(keyword, signature.parameters[index]) != 0) {
            ++index;
        }
        if (index == signature.count) raise_unexpected_keyword(signature, keyword);
        // A slot already filled, by position or by an earlier keyword, means the same parameter
        // was given twice.
        if (bound[index] != nullptr) {
            raise_type_error(std::string(signature.function_name) + "() got multiple values for argument '" +
                             signature.parameters[index] + "'");
        }
        // Keyword values follow the positional ones in the array, the k-th at args[nargs + k].
        bound[index] = args[nargs + k];
    }

    if (positional > signature.positional) raise_too_many_positional(signature, nargs);

    std::vector<const char*> missing;
    // Every missing required parameter is collected, so f(b=1) with required a and b reports
    // "missing 1 required positional argument: 'a'".
    for (std::size_t i = 0; i < signature.required; ++i) {
        if (bound[i] == nullptr) missing.push_back(signature.parameters[i]);
    }
    if (!missing.empty()) raise_missing(signature, missing);
    return bound;
}

}  // namespace pixmorf::python
