#pragma once
// Small text helpers shared across the core.
#include <string>
#include <string_view>

namespace velmora {

// Without white space (blank, tab, CR, LF, FF, VT) at both ends.
inline std::string trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// The number of code points of UTF-8 text, and its first `n` code points.
std::size_t contar_code_points(std::string_view text);
std::string primeros_code_points(std::string_view text, std::size_t n);

// Appends one code point as UTF-8.
void agregar_utf8(std::string& out, unsigned cp);

// Percent-encodes UTF-8 bytes with upper-case hex; `sin_escapar` lists the ASCII characters
// (besides letters and digits when `alfanumericos` is set) left as they are.
std::string percent_encode(std::string_view text, std::string_view sin_escapar, bool alfanumericos);

} // namespace velmora
