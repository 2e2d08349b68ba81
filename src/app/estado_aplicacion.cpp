/*
 * Keeps the contact source behind a mutex, so fuente() returns a consistent copy, and swaps the
 * session client atomically, closing whichever client it replaces.
 */
#include "app/estado_aplicacion.hpp"

namespace velmora {

EstadoAplicacion::FuenteContactos EstadoAplicacion::fuente() const {
    std::lock_guard g(fuente_mutex_);
    return fuente_;
}

void EstadoAplicacion::set_fuente(FuenteContactos f) {
    std::lock_guard g(fuente_mutex_);
    fuente_ = std::move(f);
}

void EstadoAplicacion::set_browser(std::shared_ptr<NativeBrowserSession> nuevo) {
    auto viejo = _browser.exchange(std::move(nuevo));
    if (viejo)
        viejo->close();
}

} // namespace velmora
