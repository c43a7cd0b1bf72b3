/*
 * Words a JSON value for a type error message. Scalars are shown with their value, while
 * containers and binary data are named by kind only, so a message does not grow with their
 * contents. Floats first pass through float_text, which turns fmt's exponent form into plain
 * decimal notation by moving the point within the digit string.
 */
#include "base/json.hpp"

#include <string>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tavro {
namespace {

// A float as the reader prints it: shortest round-trip digits, never an exponent, and
// always a decimal point (1.0, 100000000000000000000.0, 0.0000001).
std::string float_text(double d) {
    std::string s = fmt::format("{}", d);
    if (s == "inf" || s == "-inf" || s == "nan") return s;
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        const bool negative = s.front() == '-';
        const std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
        const int exponent = std::stoi(s.substr(e + 1));
        std::string digits;
        int point = 0;
        const size_t dot = mantissa.find('.');
        if (dot == std::string::npos) {
            digits = mantissa;
            point = static_cast<int>(mantissa.size());
        } else {
            digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
            point = static_cast<int>(dot);
        }
        // point counts the digits left of the decimal point. For 1e+20 it becomes 1 + 20 = 21, so
        // 20 zeros follow the 1; for 1e-07 it becomes 1 - 7 = -6, so six zeros go between "0." and
        // the 1.
        point += exponent;
        std::string fixed;
        if (point <= 0) {
            fixed = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        } else if (static_cast<size_t>(point) >= digits.size()) {
            fixed = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
        } else {
            fixed = digits.substr(0, point) + "." + digits.substr(point);
        }
        s = (negative ? "-" : "") + fixed;
    }
    // fmt prints 1.0 as "1"; the suffix keeps a whole float from reading like an integer.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string describe_json_value(const Json& value) {
    using T = Json::value_t;
    switch (value.type()) {
        case T::null:
            return "null";
        case T::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case T::number_integer:
            return fmt::format("integer `{}`", value.get<int64_t>());
        // Values above the int64_t maximum are held as unsigned, and reading them as int64_t would
        // show them negative.
        case T::number_unsigned:
            return fmt::format("integer `{}`", value.get<uint64_t>());
        case T::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case T::string:
            return "string " + text::debug_quote(value.get_ref<const std::string&>());
        case T::array:
            return "sequence";
        case T::object:
            return "map";
        case T::binary:
            return "byte array";
        default:
            return "unit value";
    }
}

}  // namespace tavro
