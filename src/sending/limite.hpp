#pragma once
// The per-block limit chosen in the limit selector: the text before the first "-", trimmed.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view LIMITES_OFRECIDOS[] = {"10- Uso recomendado", "20- Moderado",
                                                         "30- Alto Riesgo "};

// nullopt when the text does not start with a whole number.
std::optional<int> parsear_limite(std::string_view seleccion);
std::string texto_contador(int enviados, int limite);

} // namespace velmora
