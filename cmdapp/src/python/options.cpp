/*
 * Turns the Python keyword arguments bound to a signature into a Settings value, in two ways:
 * leniently, where unknown words keep defaults and nothing is range-checked, or checked, where
 * each value is validated against its entry in the OPTIONS table. The same table drives the
 * generated docstring and the tuple returned by options_table, and all three share
 * accepted_values, so error messages, help text and the table describe each option the same way.
 * Failures are reported by leaving a Python exception pending and calling throw_python_error.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "errors.hpp"
#include "py_ref.hpp"
#include "values.hpp"

namespace pixmorf::python {

namespace {

// A None argument counts as not given, so passing None selects the option's default.
bool given(PyObject* object) { return object != nullptr && object != Py_None; }

// Above this, an integer option has no upper bound worth naming.
constexpr double UNBOUNDED = 9.0e18;

// Truncates through an unsigned 64-bit cast, so a minimum of 3.0 prints as "3" with no decimal
// point.
std::string whole_number_text(double value) { return std::to_string(static_cast<std::uint64_t>(value)); }

std::string number_text(double value) {
    char text[32];
    // to_chars without a format gives the shortest text that reads back to the same double, for
    // example 0.25 gives "0.25" and 2.0 gives "2".
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string written(text, error == std::errc() ? end : text);
    // Adds ".0" so a whole real reads as a float in Python, turning "2" into "2.0", while "1e+20"
    // is left unchanged because it already contains an 'e'.
    if (written.find_first_of(".e") == std::string::npos) written += ".0";
    return written;
}

// What the option accepts, as the end of "<name> must be ...".
std::string accepted_values(const OptionInfo& option) {
    switch (option.type) {
        case OptionType::Choice: {
            std::string text = "one of";
            for (const char* choice : option.choices) {
                // Only the first choice follows the 'f' of "one of", so choices {"color",
                // "binary"} give "one of 'color', 'binary'". Null entries are skipped, which lets
                // the choices array be padded.
                if (choice != nullptr) text += std::string(text.back() == 'f' ? " '" : ", '") + choice + "'";
            }
            return text;
        }
        case OptionType::Integer:
        case OptionType::OptionalInteger: {
            std::string text = option.type == OptionType::OptionalInteger ? "None or an integer " : "an integer ";
            // For example, a minimum of 1 and no real maximum gives "an integer of at least 1",
            // while min 0 and max 10 gives "an integer from 0 to 10".
            if (option.maximum >= UNBOUNDED) return text + "of at least " + whole_number_text(option.minimum);
            return text + "from " + whole_number_text(option.minimum) + " to " + whole_number_text(option.maximum);
        }
        // "above" matches the strict greater-than test in checked_real, so the minimum itself is
        // rejected.
        case OptionType::Real: return "a finite number above " + whole_number_text(option.minimum);
        case OptionType::Flag: return "True or False";
    }
    return {};
}

std::string default_text(const OptionInfo& option) {
    switch (option.type) {
        // A choice option's default is always its first listed word, the same rule that
        // options_table follows.
        case OptionType::Choice: return std::string("'") + option.choices[0] + "'";
        case OptionType::Integer: return whole_number_text(option.default_number);
        case OptionType::Real: return number_text(option.default_number);
        // These two defaults are fixed by type and never read default_number.
        case OptionType::OptionalInteger: return "None";
        case OptionType::Flag: return "False";
    }
    return {};
}

// Linear search by exact name. docstring confirms the name is in OPTIONS before calling this, so
// the stop is not reached from there.
const OptionInfo& option_named(std::string_view name) {
    for (const OptionInfo& option : OPTIONS) {
        if (name == option.name) return option;
    }
    glyph::stop("no option is named " + std::string(name));
}

[[noreturn]] void raise_out_of_range(const OptionInfo& option, PyObject* value) {
    // If repr itself fails, its exception stays pending and is thrown in place of the ValueError.
    PyRef shown = PyRef::steal(PyObject_Repr(value));
    if (shown) {
        // Produces messages such as "splice_threshold must be an integer from 0 to 180, not 200",
        // using the caller's original object rather than the converted value.
        PyErr_Format(PyExc_ValueError, "%s must be %s, not %U", option.name, accepted_values(option).c_str(),
                     shown.get());
    }
    throw_python_error();
}

// The option's word, checked against its choices.
std::string_view checked_choice(const OptionInfo& option, PyObject* value) {
    const std::string_view word = convert_argument(option.name, value, to_utf8);
    for (const char* choice : option.choices) {
        if (choice != nullptr && word == choice) return word;
    }
    raise_out_of_range(option, value);
}

// The option's integer, checked against its range.
std::uint64_t checked_integer(const OptionInfo& option, PyObject* value) {
    // PyNumber_Index accepts ints and objects with __index__ but rejects floats, so 2.0 raises a
    // TypeError carrying the option name instead of being truncated.
    PyRef index = PyRef::steal(PyNumber_Index(value));
    if (!index) {
        prefix_type_error(option.name);
        throw_python_error();
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // -1 is a legal value, so it only signals failure when an exception is also pending.
    if (number == -1 && PyErr_Occurred()) throw_python_error();
    // A positive overflow is above the signed 64-bit range. Only an option with no named upper
    // bound can still take it, read as unsigned, which allows values up to 2^64-1.
    if (overflow > 0 && option.maximum >= UNBOUNDED) {
        const unsigned long long large = PyLong_AsUnsignedLongLong(index.get());
        // Past 2^64-1 the unsigned read raises OverflowError. That error is cleared so the caller
        // sees the option's own range message instead.
        if (large == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            raise_out_of_range(option, value);
        }
        return large;
    }
    // A negative overflow, or an overflow on a bounded option, is always out of range. The bounds
    // are compared as doubles because OptionInfo stores them that way.
    if (overflow != 0 || static_cast<double>(number) < option.minimum ||
        (option.maximum < UNBOUNDED && static_cast<double>(number) > option.maximum)) {
        raise_out_of_range(option, value);
    }
    return static_cast<std::uint64_t>(number);
}

double checked_real(const OptionInfo& option, PyObject* value) {
    const double number = convert_argument(option.name, value, to_f64);
    // NaN and infinities are rejected first. With a minimum of 0, the value 0.0 is rejected and
    // 0.001 is accepted.
    if (!std::isfinite(number) || !(number > option.minimum)) raise_out_of_range(option, value);
    return number;
}

bool truth(PyObject* value) {
    // Uses Python truthiness, so 0, "" and empty containers all read as False. A negative result
    // means __bool__ raised.
    const int truth_value = PyObject_IsTrue(value);
    if (truth_value < 0) throw_python_error();
    return truth_value == 1;
}

}  // namespace

// Looks up the bound object by its parameter position. It returns nullptr when the signature has
// no such parameter, and the bound slot may itself hold nullptr or None.
PyObject* argument(const Signature& signature, const BoundArguments& bound, std::string_view name) {
    for (std::size_t i = 0; i < signature.count; ++i) {
        if (name == signature.parameters[i]) return bound[i];
    }
    return nullptr;
}

// Nothing here checks ranges or reads algorithm, view_box or opacity, so those fields keep the
// defaults from Settings.
Settings lenient_settings(const Signature& signature, const BoundArguments& bound) {
    Settings settings;
    // Ctrl-C (or any signal whose handler raises) stops the conversion with
    // the handler's exception pending; the lock is held, so it runs here.
    // Once an exception is pending every later check stops too: the signal
    // has been handled, but the work must not go on past it.
    settings.interruption =
        glyph::Interruption([] { return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0; });
    // Folds both "absent" and "None" into nullptr so every later test has only one case to handle.
    const auto option = [&](const char* name) {
        PyObject* value = argument(signature, bound, name);
        return given(value) ? value : nullptr;
    };
    // Assigns a field only when its option was given, so omitted options keep the Settings
    // default.
    const auto set = [&](auto& field, const char* name, auto convert) {
        if (PyObject* value = option(name)) field = convert_argument(name, value, convert);
    };
    // Words select by exact, case-sensitive match; any other word keeps the default.
    if (PyObject* value = option("colormode"); value && convert_argument("colormode", value, to_utf8) == "binary") {
        settings.color_mode = ColorMode::Binary;
    }
    if (PyObject* value = option("hierarchical");
        value && convert_argument("hierarchical", value, to_utf8) == "cutout") {
        settings.hierarchy = Hierarchy::Cutout;
    }
    if (PyObject* value = option("mode")) {
        const std::string_view mode = convert_argument("mode", value, to_utf8);
        if (mode == "none") settings.path_mode = PathMode::None;
        if (mode == "polygon") settings.path_mode = PathMode::Polygon;
    }
    set(settings.filter_speckle, "filter_speckle", to_u64);
    set(settings.color_precision, "color_precision", to_i32);
    set(settings.layer_difference, "layer_difference", to_i32);
    set(settings.corner_threshold, "corner_threshold", to_i32);
    set(settings.length_threshold, "length_threshold", to_f64);
    set(settings.max_iterations, "max_iterations", to_u64);
    set(settings.splice_threshold, "splice_threshold", to_i32);
    set(settings.path_precision, "path_precision", to_u32);
    return settings;
}

// Walks parameters in signature order, skipping those that are not options and those given as
// None. Each remaining value is validated by its type and then stored by its name.
Settings checked_settings(const Signature& signature, const BoundArguments& bound) {
    Settings settings;
    for (std::size_t i = 0; i < signature.count; ++i) {
        PyObject* value = bound[i];
        const std::string_view name = signature.parameters[i];
        const OptionInfo* found = nullptr;
        for (const OptionInfo& option : OPTIONS) {
            // No break here, so if two entries shared a name the last one would win.
            if (name == option.name) found = &option;
        }
        if (found == nullptr || !given(value)) continue;
        const OptionInfo& option = *found;
        switch (option.type) {
            case OptionType::Choice: {
                const std::string_view word = checked_choice(option, value);
                // checked_choice has already limited the word to the option's choices, so each
                // fallback branch stands for the remaining listed word.
                if (name == "colormode") settings.color_mode = word == "binary" ? ColorMode::Binary : ColorMode::Color;
                if (name == "hierarchical") settings.hierarchy = word == "cutout" ? Hierarchy::Cutout : Hierarchy::Stacked;
                if (name == "algorithm") settings.algorithm = word == "fidelity" ? Algorithm::Fidelity : Algorithm::Exact;
                if (name == "mode") {
                    settings.path_mode = word == "none"      ? PathMode::None
                                         : word == "polygon" ? PathMode::Polygon
                                                             : PathMode::Spline;
                }
                break;
            }
            case OptionType::Integer: {
                const std::uint64_t number = checked_integer(option, value);
                // Every range fits the field it is stored in.
                if (name == "filter_speckle") settings.filter_speckle = number;
                if (name == "color_precision") settings.color_precision = static_cast<std::int32_t>(number);
                if (name == "layer_difference") settings.layer_difference = static_cast<std::int32_t>(number);
                if (name == "corner_threshold") settings.corner_threshold = static_cast<std::int32_t>(number);
                if (name == "max_iterations") settings.max_iterations = number;
                if (name == "splice_threshold") settings.splice_threshold = static_cast<std::int32_t>(number);
                break;
            }
            // Any Real option is stored in length_threshold, and below any OptionalInteger in
            // path_precision, whatever its name.
            case OptionType::Real: settings.length_threshold = checked_real(option, value); break;
            case OptionType::OptionalInteger:
                settings.path_precision = static_cast<std::uint32_t>(checked_integer(option, value));
                break;
            case OptionType::Flag:
                if (name == "view_box") settings.render.view_box = truth(value);
                if (name == "opacity") settings.render.opacity = truth(value);
                break;
        }
    }
    // Runs after the loop because colormode and algorithm can arrive in either order.
    if (settings.algorithm == Algorithm::Fidelity && settings.color_mode == ColorMode::Binary) {
        PyErr_SetString(PyExc_ValueError, "algorithm 'fidelity' is for colormode 'color'; binary mode has one algorithm");
        throw_python_error();
    }
    return settings;
}

std::string docstring(const Signature& signature, std::string_view own_parameters_text, std::string_view summary,
                      std::string_view raises) {
    // The "name(params)\n--\n\n" header is the form CPython parses into __text_signature__, so the
    // defaults shown here appear in inspect.signature.
    std::string text = std::string(signature.function_name) + "(" + std::string(own_parameters_text);
    std::string options_text = "\n\nOptions (keyword-only; None selects the default):\n";
    for (std::size_t i = 0; i < signature.count; ++i) {
        const std::string_view name = signature.parameters[i];
        bool is_option = false;
        // Checks membership first so that option_named is only called for names it will find.
        for (const OptionInfo& option : OPTIONS) is_option = is_option || name == option.name;
        if (!is_option) continue;
        const OptionInfo& option = option_named(name);
        text += ", " + std::string(name) + "=" + default_text(option);
        options_text += "  " + std::string(name) + " (default " + default_text(option) + "): " + option.help +
                        "; " + accepted_values(option) + ".\n";
    }
    text += ")\n--\n\n";
    text += summary;
    text += options_text;
    text += "\n";
    text += raises;
    return text;
}

// Returns a new reference to a tuple with one 9-field row per OPTIONS entry. On any failure the
// PyRef wrappers drop the partial table before the exception is thrown.
PyObject* options_table() {
    PyRef table = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(OPTIONS.size())));
    if (!table) throw_python_error();
    for (std::size_t i = 0; i < OPTIONS.size(); ++i) {
        const OptionInfo& option = OPTIONS[i];
        // Indexed by the OptionType value, so this order must match the enum's declaration order.
        static constexpr const char* KIND_NAMES[] = {"choice", "integer", "real", "optional integer", "flag"};
        PyRef choices = PyRef::steal(PyTuple_New(0));
        PyRef default_value;
        switch (option.type) {
            case OptionType::Choice: {
                std::size_t count = 0;
                while (count < option.choices.size() && option.choices[count] != nullptr) ++count;
                choices = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(count)));
                if (!choices) throw_python_error();
                for (std::size_t c = 0; c < count; ++c) {
                    PyObject* word = PyUnicode_FromString(option.choices[c]);
                    if (word == nullptr) throw_python_error();
                    // PyTuple_SetItem steals the reference to word, so no release is needed here.
                    PyTuple_SetItem(choices.get(), static_cast<Py_ssize_t>(c), word);
                }
                default_value = PyRef::steal(PyUnicode_FromString(option.choices[0]));
                break;
            }
            case OptionType::Integer:
                default_value = PyRef::steal(PyLong_FromUnsignedLongLong(static_cast<std::uint64_t>(option.default_number)));
                break;
            case OptionType::Real: default_value = PyRef::steal(PyFloat_FromDouble(option.default_number)); break;
            case OptionType::OptionalInteger: default_value = PyRef::borrow(Py_None); break;
            case OptionType::Flag: default_value = PyRef::borrow(Py_False); break;
        }
        // Also catches a failed PyTuple_New(0) for options that are not choices, and a failed
        // number conversion.
        if (!choices || !default_value) throw_python_error();
        const bool bounded = option.type == OptionType::Integer || option.type == OptionType::OptionalInteger ||
                             option.type == OptionType::Real;
        PyRef minimum = bounded ? PyRef::steal(PyFloat_FromDouble(option.minimum)) : PyRef::borrow(Py_None);
        // Real options and unbounded integers report None as their maximum, matching the wording
        // produced by accepted_values.
        PyRef maximum = bounded && option.type != OptionType::Real && option.maximum < UNBOUNDED
                            ? PyRef::steal(PyFloat_FromDouble(option.maximum))
                            : PyRef::borrow(Py_None);
        PyObject* row = Py_BuildValue("(ssOOOOsss)", option.name, KIND_NAMES[static_cast<int>(option.type)],
                                      choices.get(), minimum.get(), maximum.get(), default_value.get(),
                                      option.metavar, option.help, accepted_values(option).c_str());
        if (row == nullptr) throw_python_error();
        PyTuple_SetItem(table.get(), static_cast<Py_ssize_t>(i), row);
    }
    // Hands the tuple's reference to the caller.
    return table.release();
}

}  // namespace pixmorf::python
