#pragma once
// The typewriter hint above the message box, as a pure state machine: each tick says what the
// label shows and when the next tick runs. The window drives it with event-loop timers.
#include "app/text_util.hpp"

#include <array>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::array<std::string_view, 8> HINT_EJEMPLOS = {
    "✍️  Mensaje ((Columna) para personalizar):",
    "💡  Ej: Hola (Nombre), te contactamos de (Empresa).",
    "📋  Ej: Tu cita es el (Fecha) a las (Hora).",
    "🎂  Ej: ¡Feliz cumpleaños (Nombre)! Tienes un regalo.",
    "💰  Ej: (Nombre), tu saldo pendiente es $(Monto).",
    "📦  Ej: Tu pedido #(Orden) fue enviado el (Fecha).",
    "🏠  Ej: (Nombre), la propiedad en (Ciudad) te espera.",
    "✅  Las columnas del Excel → (NombreColumna) en el texto.",
};

inline constexpr std::string_view HINT_CURSOR = "▌";

class HintAnimacion {
public:
    struct Paso {
        bool cambia_texto = false; // whether the label text changes on this tick
        std::string texto;         // the label's new text when it changes
        int siguiente_ms = 50;     // delay of the next tick
    };
    Paso tick();

    // State, named as the window's fields.
    std::size_t _hint_idx = 0;
    std::size_t _hint_char_idx = 0;
    bool _hint_borrando = false;
    int _hint_pausa = 0;
};

} // namespace velmora
