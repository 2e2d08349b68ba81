/*
 * Leaves out of a send run the rows whose phone number already has a record dated today in the
 * send history, unless the user chooses to keep them. _revisar_duplicados_diarios gathers today's
 * numbers and marks matching rows, and only when there are some does it ask through
 * opciones.mostrar_dialogo, waiting on a RespuestaDuplicados it shares with the dialog. That
 * answer object is guarded by a mutex and a condition variable, so the dialog and the run can be
 * on different threads, and whichever closes it first fixes the choice.
 */
#include "sending/duplicados.hpp"

#include "app/log.hpp"
#include "app/text_util.hpp"
#include "app/tiempo.hpp"
#include "contacts/numeros.hpp"
#include "records/historial.hpp"

#include <algorithm>
#include <ctime>

namespace velmora {

std::string fecha_de_hoy(std::chrono::system_clock::time_point ahora) {
    return formato_local(ahora, "%d/%m/%Y");
}

std::set<std::string> numeros_enviados_hoy(const std::filesystem::path& historial,
                                           const std::string& hoy) {
    std::set<std::string> numeros;
    const auto datos = leer_historial(historial);
    if (!datos)
        return numeros;
    try {
        for (auto ev = datos->begin(); ev != datos->end(); ++ev) {
            // Members that are not arrays are skipped rather than treated as errors.
            if (!ev->is_array())
                continue;
            for (const auto& r : *ev) {
                // Fecha is compared as text, so only the exact dd/mm/YYYY form matches; a day
                // written without its leading zero does not.
                if (!r.is_object() || !r.contains("Fecha") || !r["Fecha"].is_string() ||
                    r["Fecha"] != hoy)
                    continue;
                if (r.contains("Numero")) {
                    const auto& n = r["Numero"];
                    // A non-string number is stored as its JSON text; stored values are not
                    // normalised, so a number matches only if it was recorded in the form
                    // normalizar_numero_us_rd produces.
                    numeros.insert(trim(n.is_string() ? n.get<std::string>() : n.dump()));
                }
            }
        }
    } catch (...) {
        // What was gathered before the failure stays.
    }
    return numeros;
}

bool _ya_enviado_hoy(const Celda& celda, const std::set<std::string>& numeros_hoy) {
    // An absent or empty cell is never a duplicate.
    if (!celda || celda->empty())
        return false;
    // The cell is normalised before the lookup, and a cell that does not normalise to a valid
    // number never counts as sent.
    const auto n = normalizar_numero_us_rd(*celda);
    return n.valido && numeros_hoy.count(n.numero) > 0;
}

bool RespuestaDuplicados::_cerrar(bool incluir) {
    {
        // Only the first call sets the answer; every later call finds listo_ set and returns
        // false.
        std::lock_guard g(m_);
        if (listo_)
            return false;
        incluir_ = incluir;
        listo_ = true;
    }
    // Waiters are notified after the lock is released, so they do not wake only to block on a held
    // mutex.
    cv_.notify_all();
    return true;
}

bool RespuestaDuplicados::listo() const {
    std::lock_guard g(m_);
    return listo_;
}

bool RespuestaDuplicados::esperar(std::chrono::milliseconds espera) {
    std::unique_lock g(m_);
    // The predicate covers spurious wakeups and returns at once when the answer is already set.
    return cv_.wait_for(g, espera, [this] { return listo_; });
}

bool RespuestaDuplicados::incluir() const {
    std::lock_guard g(m_);
    return incluir_;
}

TablaContactos _revisar_duplicados_diarios(const TablaContactos& tabla, const std::string& col_tel,
                                           const OpcionesGuardia& opciones) {
    // An empty opciones.hoy means today's local date, so a caller can test with a fixed day.
    const std::string hoy = opciones.hoy.empty() ? fecha_de_hoy() : opciones.hoy;
    const auto numeros_hoy = numeros_enviados_hoy(opciones.historial, hoy);
    // With nothing sent today there is no question, and the table is returned unchanged.
    if (numeros_hoy.empty())
        return tabla;
    const auto it = std::find(tabla.columnas.begin(), tabla.columnas.end(), col_tel);
    // A phone column that is not in the table turns the guard off.
    if (it == tabla.columnas.end())
        return tabla;
    const std::size_t col = static_cast<std::size_t>(it - tabla.columnas.begin());
    std::vector<bool> mask_dup;
    std::size_t n = 0;
    for (const auto& f : tabla.filas) {
        // A row shorter than the phone column is never a duplicate.
        const bool dup = col < f.celdas.size() && _ya_enviado_hoy(f.celdas[col], numeros_hoy);
        mask_dup.push_back(dup);
        n += dup;
    }
    if (n == 0)
        return tabla;
    // The shared_ptr keeps the answer alive for the dialog even after this function has returned.
    auto respuesta = std::make_shared<RespuestaDuplicados>();
    if (opciones.mostrar_dialogo)
        opciones.mostrar_dialogo(respuesta);
    respuesta->esperar(opciones.espera);
    // The run reads the answer once; a choice made after it stopped waiting has no effect.
    const bool incluir = respuesta->listo() && respuesta->incluir();
    // Closing with false marks the answer as given, so a dialog still open has its own _cerrar
    // rejected; with the default wait, no answer within 15 s means the rows are excluded.
    respuesta->_cerrar(false);
    if (incluir) {
        registrar_log("[DUPLICADOS] El usuario eligió incluir los " + std::to_string(n) +
                      " contacto(s) ya contactado(s) hoy.");
        return tabla;
    }
    registrar_log(
        "[DUPLICADOS] Se excluyen " + std::to_string(n) +
        " contacto(s) ya contactado(s) hoy (sin respuesta o el usuario eligió no incluirlos).");
    // Only the columns and the kept rows are copied, and the kept rows stay in their original
    // order.
    TablaContactos filtrada;
    filtrada.columnas = tabla.columnas;
    for (std::size_t i = 0; i < tabla.filas.size(); ++i)
        if (!mask_dup[i])
            filtrada.filas.push_back(tabla.filas[i]);
    return filtrada;
}

} // namespace velmora
