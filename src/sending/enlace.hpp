#pragma once
// The WhatsApp Web send link: /send?phone=%2B{num}&text={message}.
#include <string>
#include <string_view>

namespace velmora {

// phone = "+" and the number with nothing exempt; text with letters, digits and "_.-~/" kept.
std::string enlace_envio(std::string_view base_whatsapp, std::string_view num,
                         std::string_view msg);

// Escapes a message for a JavaScript template literal: backslash, then backtick, then "${".
std::string escapar_template_literal(std::string_view msg);

} // namespace velmora
