#pragma once
// The conversion options: one table from which every function's parameter
// list, its option handling, the docstrings of the functions beside the
// three original ones and the command line's options are all made.
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arguments.hpp"
#include "converter/settings.hpp"

namespace pixmorf::python {

enum class OptionType : std::uint8_t {
    Choice,           // one of `choices`; the first is the default
    Integer,          // a whole number from `minimum` to `maximum`
    Real,             // a finite number above `minimum`
    OptionalInteger,  // None (the default), or a whole number from `minimum` to `maximum`
    Flag,             // true or false; off by default
};

struct OptionInfo {
    const char* name;
    OptionType type;
    std::array<const char*, 3> choices{};
    double minimum = 0;
    double maximum = 0;
    double default_number = 0;  // Integer and Real
    const char* metavar = "";   // the value's name on the command line
    const char* help = "";      // what the option does, in one sentence
};

// The eleven options every function takes, in this order, then the two
// rendering switches and the choice of algorithm of the functions beside
// the three original ones.
inline constexpr std::size_t SHARED_OPTION_COUNT = 11;
inline constexpr std::array<OptionInfo, 14> OPTIONS = {{
    {"colormode", OptionType::Choice, {"color", "binary"}, 0, 0, 0, "",
     "'color' traces every colour; 'binary' traces the dark pixels (red below 128) in black"},
    {"hierarchical", OptionType::Choice, {"stacked", "cutout"}, 0, 0, 0, "",
     "'stacked' paints detail layers over larger shapes; 'cutout' gives shapes that do not overlap"},
    {"mode", OptionType::Choice, {"spline", "polygon", "none"}, 0, 0, 0, "",
     "outlines as smooth curves with corners kept, as polygons, or along the pixel edges"},
    {"filter_speckle", OptionType::Integer, {}, 0, 4294967295.0, 4, "N",
     "regions of fewer than N*N pixels are dropped (binary) or merged into a neighbour (colour)"},
    {"color_precision", OptionType::Integer, {}, 1, 8, 6, "N",
     "high bits per channel that decide whether neighbouring pixels share a colour"},
    {"layer_difference", OptionType::Integer, {}, 0, 2147483647.0, 16, "N",
     "colour difference (sum over red, green, blue) a region needs to become a layer of its own; "
     "0 also joins diagonal neighbours"},
    {"corner_threshold", OptionType::Integer, {}, 0, 180, 60, "DEGREES", "turns of at least this many degrees stay corners"},
    {"length_threshold", OptionType::Real, {}, 0, 0, 4.0, "PIXELS",
     "edges longer than this are subdivided while smoothing"},
    {"max_iterations", OptionType::Integer, {}, 1, 18446744073709551615.0, 10, "N",
     "the most smoothing passes per outline"},
    {"splice_threshold", OptionType::Integer, {}, 0, 2147483647.0, 45, "DEGREES",
     "turning after which a curve segment ends"},
    {"path_precision", OptionType::OptionalInteger, {}, 0, 65535, 0, "N",
     "decimals of curve coordinates; None writes the shortest exact text"},
    {"view_box", OptionType::Flag, {}, 0, 0, 0, "", "adds viewBox=\"0 0 W H\", so that viewers scale the drawing"},
    {"opacity", OptionType::Flag, {}, 0, 0, 0, "", "writes fill-opacity for shapes whose colour is translucent"},
    {"algorithm", OptionType::Choice, {"exact", "fidelity"}, 0, 0, 0, "",
     "colour mode's segmentation: 'exact' layered clustering, or 'fidelity', a palette of colour and alpha "
     "drawn faithfully in a compact document"},
}};

// "colormode", ..., "opacity" as a signature's parameter names.
inline constexpr std::array<const char*, OPTIONS.size()> option_names() {
    std::array<const char*, OPTIONS.size()> names{};
    for (std::size_t i = 0; i < OPTIONS.size(); ++i) names[i] = OPTIONS[i].name;
    return names;
}

// A signature of `own` parameters followed by the first `option_count`
// options of the table.
template <std::size_t N>
constexpr Signature signature_with_options(const char* name, std::array<const char*, N> own, std::size_t required,
                                           std::size_t positional, std::size_t option_count) {
    Signature signature(name, {}, required, positional);
    for (const char* parameter : own) signature.parameters[signature.count++] = parameter;
    for (std::size_t i = 0; i < option_count; ++i) signature.parameters[signature.count++] = OPTIONS[i].name;
    signature.positional = positional < signature.count ? positional : signature.count;
    return signature;
}

// The argument bound to the parameter `name`, or nullptr.
PyObject* argument(const Signature& signature, const BoundArguments& bound, std::string_view name);

// The eleven options by the original functions' rules: None or a missing
// option selects the default, a word that is not one of the choices selects
// the default too, integers wrap into their C types. Type errors only.
Settings lenient_settings(const Signature& signature, const BoundArguments& bound);

// Every option of the table that the signature has, checked: TypeError for
// a value of the wrong type, ValueError naming the option and what it
// accepts for a value out of its range. None or a missing option selects the
// default.
Settings checked_settings(const Signature& signature, const BoundArguments& bound);

// "name(parameters)\n--\n\n" and a description of every option, each with
// its default: the docstring of a function beside the original three.
std::string docstring(const Signature& signature, std::string_view own_parameters_text, std::string_view summary,
                      std::string_view raises);

// The table for the command line: a tuple of (name, kind, choices, minimum,
// maximum, default, metavar, help) tuples.
PyObject* options_table();

}  // namespace pixmorf::python
