#pragma once
// Delivering one message in WhatsApp Web: open the chat through the send link, wait until it
// can be written to, make sure the message stands in the composer, press send exactly once,
// and watch the composer empty. The page is reached only through the session client.
#include "session/native_browser_session.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class ResultadoEntrega { enviado, no_enviado, numero_invalido, chat_no_listo, sesion_perdida };
std::string nombre_resultado(ResultadoEntrega r);

// Fixed timings of one delivery, in seconds. Tests scale them; the defaults are the real ones.
struct TiemposEntrega {
    double navegacion = 25; // passed to navigate as its time-out
    int rondas = 10;
    double espera_ronda = 3;
    double tras_insercion = 1;
    double tras_cierre = 0.8;
    double espera_min = 2;
    double espera_max = 9;
    int intentos = 6;
    int rondas_post = 6;
    double espera_post = 1.5;
    double espera_final = 2;
    // Every wait multiplied by `f` (time-outs of commands unchanged).
    TiemposEntrega escalados(double f) const;
};

struct OpcionesEntrega {
    std::string url_whatsapp; // the setting when empty
    TiemposEntrega tiempos;
    std::function<void(double segundos)> dormir;     // real sleep when empty
    std::function<double(double, double)> aleatorio; // uniform in [a, b] when empty
};

// The session client in force; read afresh at each step, and held only for that step.
using ProveedorSesion = std::function<std::shared_ptr<NativeBrowserSession>()>;

struct Entrega {
    std::optional<ResultadoEntrega> resultado; // absent on a failure outside the page
    std::string error;                         // that failure's text ("Sesión perdida..." too)
    std::vector<std::string> secuencia_estados;
    std::string estrategia; // the send script's word on success
};

Entrega entregar_mensaje(const std::string& num, const std::string& msg,
                         const ProveedorSesion& sesion, const OpcionesEntrega& opciones = {});

// The page scripts, as sent to the page.
const std::string& js_detect_lang();
const std::string& js_ready();
const std::string& js_composer_text();
const std::string& js_dismiss_overlays();
const std::string& js_send();
std::string construir_insert_js(const std::string& msg);

} // namespace velmora
