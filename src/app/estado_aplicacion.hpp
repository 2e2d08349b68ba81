#pragma once
// The application state shared by the window and the background threads. Flags and counters
// are atomic (one writer at a time, polled by the others); the session client is one shared
// owner read and swapped atomically, and a client that is dropped is closed first.
#include "session/native_browser_session.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

class EstadoAplicacion {
public:
    // Dormant image attachment (carried by templates only).
    std::optional<std::filesystem::path> imagen_adjunta;
    std::string imagen_posicion = "arriba";

    // Contact source: written together on the UI thread, read by a send run at its start.
    struct FuenteContactos {
        std::optional<std::filesystem::path> archivo_excel;
        std::optional<std::string> hoja_seleccionada;
        bool is_google_sheets = false;
        std::optional<std::string> google_sheets_url;
    };
    FuenteContactos fuente() const;
    void set_fuente(FuenteContactos f);

    std::atomic<bool> sesion_iniciada{false};
    std::atomic<int> enviados_esta_hora{0};
    std::atomic<int> total_a_enviar{0};
    std::atomic<bool> detener_proceso{false};
    std::atomic<bool> proceso_en_curso{false};
    std::atomic<bool> pausado{false};
    std::atomic<bool> ia_disponible{true};
    std::atomic<bool> reconectando{false};
    std::optional<std::string> evento_actual_id;
    std::optional<std::chrono::system_clock::time_point> hora_inicio_bloque;

    // The adopted session client.
    std::shared_ptr<NativeBrowserSession> browser() const { return _browser.load(); }
    // Adopts `nuevo`; the client it replaces is closed before it is dropped.
    void set_browser(std::shared_ptr<NativeBrowserSession> nuevo);

    std::filesystem::path base_path, perfil_path, templates_path, history_file, sesion_flag,
        area_codes_file;

    std::atomic<bool> _aviso_sesion_mostrado{false};

private:
    mutable std::mutex fuente_mutex_;
    FuenteContactos fuente_;
    std::atomic<std::shared_ptr<NativeBrowserSession>> _browser;
};

} // namespace velmora
