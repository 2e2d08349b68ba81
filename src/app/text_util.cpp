/*
 * UTF-8 helpers that count and cut text at code point boundaries by looking at lead bytes, encode
 * a single code point, and percent-encode bytes. They look only at byte patterns, so malformed
 * text is measured by its bytes that are not continuation bytes.
 */
#include "app/text_util.hpp"

namespace velmora {

std::size_t contar_code_points(std::string_view text) {
    std::size_t n = 0;
    // Only bytes that are not of the form 10xxxxxx are counted, so "é" (C3 A9) counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string primeros_code_points(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls just before the lead byte of code point n+1, so a code point is never
            // split. For example, n = 0 gives an empty string, and n at or above the count gives
            // the whole text.
            if (seen == n)
                return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

void agregar_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Every value from 0x10000 up takes the four-byte form.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string percent_encode(std::string_view text, std::string_view sin_escapar,
                           bool alfanumericos) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Bytes at or above 0x80 are always escaped, so "é" becomes "%C3%A9". A space becomes
        // "%20" unless it is listed in sin_escapar.
        if ((alfanumericos && alnum) ||
            (c < 0x80 && sin_escapar.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace velmora
