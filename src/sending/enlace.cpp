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
    // One pass equals the three in order (backslashes, backticks, "${"): none of them creates
    // what a later one looks for.
    std::string out;
    for (std::size_t i = 0; i < msg.size(); ++i) {
        const char c = msg[i];
        if (c == '\\' || c == '`' || (c == '$' && i + 1 < msg.size() && msg[i + 1] == '{'))
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace velmora
