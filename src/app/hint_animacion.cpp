/*
 * Advances the typewriter hint by one tick. After any pause, it types the current example one code
 * point at a time, holds it, erases it faster, then clears the label and moves on to the next
 * example in a cycle.
 */
#include "app/hint_animacion.hpp"

namespace velmora {

HintAnimacion::Paso HintAnimacion::tick() {
    const std::string_view ejemplo = HINT_EJEMPLOS[_hint_idx];
    const std::size_t largo = contar_code_points(ejemplo);
    Paso p;
    // Pause ticks change no text and each lasts 50 ms; the 28-tick hold after a full line lasts
    // 1.4 s.
    if (_hint_pausa > 0) {
        --_hint_pausa;
        p.siguiente_ms = 50;
        return p;
    }
    if (!_hint_borrando) {
        ++_hint_char_idx;
        p.cambia_texto = true;
        p.texto = primeros_code_points(ejemplo, _hint_char_idx) + std::string(HINT_CURSOR);
        if (_hint_char_idx >= largo) {
            _hint_pausa = 28;
            _hint_borrando = true;
        }
        // Typing steps are 38 ms; the tick that completes the line waits 50 ms before the hold
        // begins.
        p.siguiente_ms = _hint_char_idx < largo ? 38 : 50;
        return p;
    }
    if (_hint_char_idx > 0) {
        --_hint_char_idx;
        p.cambia_texto = true;
        p.texto = primeros_code_points(ejemplo, _hint_char_idx) + std::string(HINT_CURSOR);
        p.siguiente_ms = 18;
        return p;
    }
    p.cambia_texto = true;
    p.texto.clear();
    // After the eighth example the index wraps back to the first.
    _hint_idx = (_hint_idx + 1) % HINT_EJEMPLOS.size();
    _hint_borrando = false;
    _hint_pausa = 7;
    p.siguiente_ms = 50;
    return p;
}

} // namespace velmora
