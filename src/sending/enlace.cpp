#include "sending/enlace.hpp"

namespace velmora {

std::string percent_encode(std::string_view text, std::string_view sin_escapar,
                           bool alfanumericos) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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

std::string enlace_envio(std::string_view base_whatsapp, std::string_view num,
                         std::string_view msg) {
    std::string base(base_whatsapp);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // Nothing exempt: letters and digits are unreserved and stay, "+" becomes %2B.
    const std::string phone = percent_encode("+" + std::string(num), "", /*alfanumericos=*/true);
    return base + "/send?phone=" + phone + "&text=" + percent_encode(msg, "_.-~/", true);
}

std::string escapar_template_literal(std::string_view msg) {
    std::string a;
    for (char c : msg) {
        if (c == '\\')
            a += "\\\\";
        else
            a += c;
    }
    std::string b;
    for (char c : a) {
        if (c == '`')
            b += "\\`";
        else
            b += c;
    }
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] == '$' && i + 1 < b.size() && b[i + 1] == '{')
            out += "\\$";
        else
            out += b[i];
    }
    return out;
}

} // namespace velmora
