/*
 * Converts Python arguments to C++ integers, doubles, UTF-8 text, byte vectors, RGBA pixel bytes
 * and (width, height) pairs. Each conversion failure sets a Python exception and throws through
 * throw_python_error. Integers go through the __index__ protocol, so floats are refused, and range
 * checks raise OverflowError with messages modelled on the interpreter's own. Generic sequences
 * are walked by for_each_item, which also checks for pending signals.
 */
#include "values.hpp"

#include <climits>
#include <span>

#include "py_ref.hpp"

namespace pixmorf::python {

namespace {

// The name of the object's type, as the interpreter's own messages show it.
PyRef type_name(PyObject* object) { return PyRef::steal(PyType_GetName(Py_TYPE(object))); }

// If the type name cannot be fetched, the error from PyType_GetName is thrown instead.
[[noreturn]] void raise_wrong_type(PyObject* object, const char* expected) {
    PyRef name = type_name(object);
    if (name) PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name.get(), expected);
    throw_python_error();
}

[[noreturn]] void raise_overflow(const char* message) {
    PyErr_SetString(PyExc_OverflowError, message);
    throw_python_error();
}

// PyNumber_Index accepts ints and objects with __index__, and raises TypeError for floats and
// strings.
PyRef index_of(PyObject* object) {
    PyRef index = PyRef::steal(PyNumber_Index(object));
    if (!index) throw_python_error();
    return index;
}

long to_long(PyObject* object) {
    PyRef index = index_of(object);
    const long value = PyLong_AsLong(index.get());
    // A result of -1 is both a valid value and the error marker; PyErr_Occurred tells the two
    // apart.
    if (value == -1 && PyErr_Occurred()) throw_python_error();
    return value;
}

std::uint8_t to_u8(PyObject* object) {
    const long value = to_long(object);
    // For example, 256 fails with "too large" and -1 fails with "negative".
    if (value < 0) raise_overflow("can't convert negative int to unsigned");
    if (value > UCHAR_MAX) raise_overflow("Python int too large to convert to C unsigned char");
    return static_cast<std::uint8_t>(value);
}

// Refuses a str, which would otherwise pass as a sequence of characters.
void require_sequence(PyObject* object) {
    if (PyUnicode_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "a 'str' object cannot be taken as a sequence");
        throw_python_error();
    }
    if (!PySequence_Check(object)) raise_wrong_type(object, "Sequence");
}

// The tuple's size when it is a tuple of `expected` items.
void require_tuple_of(PyObject* object, Py_ssize_t expected) {
    // Subclasses of tuple pass this check as well.
    if (!PyTuple_Check(object)) raise_wrong_type(object, "tuple");
    const Py_ssize_t length = PyTuple_Size(object);
    if (length != expected) {
        PyErr_Format(PyExc_ValueError, "expected tuple of length %zd, but got tuple of length %zd", expected,
                     length);
        throw_python_error();
    }
}

// A size hint for lists and tuples; other sequences grow as they are iterated.
std::size_t known_length(PyObject* object) {
    Py_ssize_t length = -1;
    if (PyList_CheckExact(object)) length = PyList_Size(object);
    if (PyTuple_CheckExact(object)) length = PyTuple_Size(object);
    // Other types get 0, so reserve does nothing and the vector grows while iterating.
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Calls `take(item)` for every item of the iterable, in order.
template <class Take>
void for_each_item(PyObject* object, Take&& take) {
    PyRef iterator = PyRef::steal(PyObject_GetIter(object));
    if (!iterator) throw_python_error();
    // A list of millions of items takes seconds: Ctrl-C is looked at now
    // and then (iterating a list does not do it).
    constexpr std::uint32_t ITEMS_BETWEEN_SIGNAL_CHECKS = 1 << 16;
    std::uint32_t until_check = ITEMS_BETWEEN_SIGNAL_CHECKS;
    // PyIter_Next returns null both at the end and on error. The check after the loop tells them
    // apart. If take throws, PyRef still releases the item and the iterator.
    while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
        take(item.get());
        if (--until_check == 0) {
            if (PyErr_CheckSignals() != 0) throw_python_error();
            until_check = ITEMS_BETWEEN_SIGNAL_CHECKS;
        }
    }
    if (PyErr_Occurred()) throw_python_error();
}

std::span<const std::uint8_t> bytes_view(const char* data, Py_ssize_t size) {
    return {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

}  // namespace

std::uint64_t to_u64(PyObject* object) {
    PyRef index = index_of(object);
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    // A negative int makes PyLong_AsUnsignedLongLong raise OverflowError, which is caught here.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_python_error();
    return value;
}

std::int32_t to_i32(PyObject* object) {
    const long value = to_long(object);
    // Where long is 32 bits this check never fires, and PyLong_AsLong raises its own OverflowError
    // in to_long.
    if (value < INT32_MIN || value > INT32_MAX) raise_overflow("Python int too large to convert to C int");
    return static_cast<std::int32_t>(value);
}

std::uint32_t to_u32(PyObject* object) {
    const std::uint64_t value = to_u64(object);
    // Goes through the 64-bit conversion, so negatives fail there before this bound is checked.
    if (value > UINT32_MAX) raise_overflow("Python int too large to convert to C unsigned int");
    return static_cast<std::uint32_t>(value);
}

double to_f64(PyObject* object) {
    // Ints are accepted as well as floats. -1.0 is ambiguous here in the same way -1 is in
    // to_long.
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw_python_error();
    return value;
}

std::string_view to_utf8(PyObject* object) {
    if (!PyUnicode_Check(object)) raise_wrong_type(object, "str");
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) throw_python_error();  // UnicodeEncodeError for lone surrogates
    // The view points into UTF-8 text cached by the str object, so it is valid only while the
    // object lives.
    return {data, static_cast<std::size_t>(size)};
}

std::vector<std::uint8_t> to_byte_vector(PyObject* object) {
    // Exact bytes and bytearray hold the same integers as their iteration yields.
    if (PyBytes_CheckExact(object)) {
        const auto view = bytes_view(PyBytes_AsString(object), PyBytes_Size(object));
        return {view.begin(), view.end()};
    }
    if (PyByteArray_CheckExact(object)) {
        const auto view = bytes_view(PyByteArray_AsString(object), PyByteArray_Size(object));
        return {view.begin(), view.end()};
    }
    require_sequence(object);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(known_length(object));
    // Each item must be an int from 0 to 255, so [1, 300] raises OverflowError.
    for_each_item(object, [&](PyObject* item) { bytes.push_back(to_u8(item)); });
    return bytes;
}

std::vector<std::uint8_t> to_pixel_bytes(PyObject* object) {
    require_sequence(object);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(4 * known_length(object));
    // Flattens the pixels in order: [(1, 2, 3, 4), (5, 6, 7, 8)] gives eight bytes.
    for_each_item(object, [&](PyObject* item) {
        require_tuple_of(item, 4);
        for (Py_ssize_t channel = 0; channel < 4; ++channel) {
            PyObject* value = PyTuple_GetItem(item, channel);
            if (value == nullptr) throw_python_error();
            bytes.push_back(to_u8(value));
        }
    });
    return bytes;
}

std::pair<std::uint64_t, std::uint64_t> to_size(PyObject* object) {
    require_tuple_of(object, 2);
    PyObject* width = PyTuple_GetItem(object, 0);
    if (width == nullptr) throw_python_error();
    // The width is converted before the height is fetched, so a bad width is reported first.
    const std::uint64_t w = to_u64(width);
    PyObject* height = PyTuple_GetItem(object, 1);
    if (height == nullptr) throw_python_error();
    return {w, to_u64(height)};
}

}  // namespace pixmorf::python
