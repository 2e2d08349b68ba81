/*
 * The limit option's leading number is parsed, and the hourly counter text is built. For example,
 * "10- Uso recomendado" gives 10, and "10x-" or "-5" give nullopt.
 */
#include "sending/limite.hpp"

#include "app/text_util.hpp"

#include <charconv>

namespace velmora {

std::optional<int> parsear_limite(std::string_view seleccion) {
    // Without a "-", the whole trimmed text is parsed.
    const std::string numero = trim(seleccion.substr(0, seleccion.find('-')));
    int v = 0;
    // The parse must consume the entire trimmed prefix.
    const auto [end, ec] = std::from_chars(numero.data(), numero.data() + numero.size(), v);
    if (numero.empty() || ec != std::errc() || end != numero.data() + numero.size())
        return std::nullopt;
    return v;
}

std::string texto_contador(int enviados, int limite) {
    return "Enviados esta hora: " + std::to_string(enviados) + " / " + std::to_string(limite);
}

} // namespace velmora
