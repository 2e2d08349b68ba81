#include "sending/enlace.hpp"

#include "app/text_util.hpp"

namespace velmora {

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
