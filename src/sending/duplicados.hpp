#pragma once
// The daily duplicate guard: rows whose number already received a message today (according to
// the send history) are left out of a run unless the user includes them.
#include "contacts/tabla_contactos.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// The numbers (trimmed, as stored) of every record dated `hoy` (dd/mm/YYYY). A missing or
// unreadable file gives what could be gathered, often nothing.
std::set<std::string> numeros_enviados_hoy(const std::filesystem::path& historial,
                                           const std::string& hoy);
std::string
fecha_de_hoy(std::chrono::system_clock::time_point ahora = std::chrono::system_clock::now());

// A phone cell that normalises to a valid number recorded today.
bool _ya_enviado_hoy(const Celda& celda, const std::set<std::string>& numeros_hoy);

// The user's answer: set once, by the first of the dialog's ways of closing.
class RespuestaDuplicados {
public:
    // Records the choice; only the first call counts. True when this call counted.
    bool _cerrar(bool incluir);
    bool listo() const;
    // Waits for the answer at most `espera`; false when none came.
    bool esperar(std::chrono::milliseconds espera);
    bool incluir() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool listo_ = false;
    bool incluir_ = false;
};

struct OpcionesGuardia {
    std::filesystem::path historial;
    std::string hoy;                         // today's dd/mm/YYYY when empty
    std::chrono::milliseconds espera{15000}; // how long the run waits
    // Shows the question on the UI thread (posted); the dialog closes through the answer.
    std::function<void(std::shared_ptr<RespuestaDuplicados>)> mostrar_dialogo;
};

// The list to send: the same table, or the table without the rows sent today (positions kept).
TablaContactos _revisar_duplicados_diarios(const TablaContactos& tabla, const std::string& col_tel,
                                           const OpcionesGuardia& opciones);

} // namespace velmora
