/*
 * One message is driven through WhatsApp Web by page scripts run over a NativeBrowserSession. The
 * steps are navigation, language logging, readiness polling, composer filling, send attempts and a
 * post-send composer check. The session is fetched through tomar for every single step. Timings,
 * sleeping and randomness come from OpcionesEntrega, so tests can shrink or replace them. Page
 * outcomes become a ResultadoEntrega, and any exception becomes an Entrega with no resultado and
 * the exception text.
 */
#include "sending/entrega.hpp"

#include "app/log.hpp"
#include "app/settings.hpp"
#include "app/text_util.hpp"
#include "sending/enlace.hpp"
#include "sending_scripts.hpp"

#include <random>
#include <stdexcept>
#include <thread>

namespace velmora {

namespace {

using Json = protocol::Json;

// This turns a script result into comparable text: null becomes "None", a string is kept raw, and
// anything else is dumped. For example, the number 3 becomes "3".
std::string texto_de(const Json& v) {
    if (v.is_null())
        return "None";
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

// The session for one step; a step that finds none fails the delivery.
std::shared_ptr<NativeBrowserSession> tomar(const ProveedorSesion& sesion) {
    // An empty provider and a provider returning null both throw. The catch in entregar_mensaje
    // turns that into an absent resultado carrying this message.
    auto s = sesion ? sesion() : nullptr;
    if (!s)
        throw std::runtime_error("No hay sesión de WhatsApp activa.");
    return s;
}

// The time-out, in seconds, goes to js unchanged, and escalados never alters these literals.
Json ejecutar(const ProveedorSesion& sesion, const std::string& code, double timeout) {
    return tomar(sesion)->js(code, timeout);
}

} // namespace

std::string nombre_resultado(ResultadoEntrega r) {
    switch (r) {
    case ResultadoEntrega::enviado:
        return "enviado";
    case ResultadoEntrega::no_enviado:
        return "no_enviado";
    case ResultadoEntrega::numero_invalido:
        return "numero_invalido";
    case ResultadoEntrega::chat_no_listo:
        return "chat_no_listo";
    case ResultadoEntrega::sesion_perdida:
        return "sesion_perdida";
    }
    // The empty string is reachable only for a value outside the enumerators.
    return "";
}

// Only waits scale: navegacion, rondas, intentos and rondas_post stay as they are. For example, f
// = 0.01 turns espera_max 9 into 0.09 s.
TiemposEntrega TiemposEntrega::escalados(double f) const {
    TiemposEntrega t = *this;
    t.espera_ronda *= f;
    t.tras_insercion *= f;
    t.tras_cierre *= f;
    t.espera_min *= f;
    t.espera_max *= f;
    t.espera_post *= f;
    t.espera_final *= f;
    return t;
}

// Each script is copied into a function-local static once, on first call, which C++ initializes
// thread-safely. The returned reference stays valid for the program's life.
const std::string& js_detect_lang() {
    static const std::string s(scripts::detect_lang_js);
    return s;
}
const std::string& js_ready() {
    static const std::string s(scripts::ready_js);
    return s;
}
const std::string& js_composer_text() {
    static const std::string s(scripts::composer_text_js);
    return s;
}
const std::string& js_dismiss_overlays() {
    static const std::string s(scripts::dismiss_overlays_js);
    return s;
}
const std::string& js_send() {
    static const std::string s(scripts::send_js);
    return s;
}

// Only the first occurrence of the marker is replaced. The message is escaped so that backslashes,
// backticks and "${" cannot end or interpolate the JavaScript template literal.
std::string construir_insert_js(const std::string& msg) {
    std::string code(scripts::insert_js);
    const std::string marca = "__VELMORA_MENSAJE__";
    code.replace(code.find(marca), marca.size(), escapar_template_literal(msg));
    return code;
}

Entrega entregar_mensaje(const std::string& num, const std::string& msg,
                         const ProveedorSesion& sesion, const OpcionesEntrega& opciones) {
    const TiemposEntrega& t = opciones.tiempos;
    auto dormir = opciones.dormir ? opciones.dormir : [](double s) {
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
    };
    auto aleatorio = opciones.aleatorio;
    if (!aleatorio) {
        // The generator is seeded once per delivery and held by shared_ptr, so every copy of the
        // lambda draws from the same state.
        auto gen = std::make_shared<std::mt19937_64>(std::random_device{}());
        aleatorio = [gen](double a, double b) {
            return std::uniform_real_distribution<double>(a, b)(*gen);
        };
    }
    Entrega e;
    try {
        // 1-2. Open the chat through the send link; the readiness rounds decide the rest.
        const std::string base = opciones.url_whatsapp.empty()
                                     ? settings::get(settings::WHATSAPP_URL)
                                     : opciones.url_whatsapp;
        tomar(sesion)->navigate(enlace_envio(base, num, msg), t.navegacion);

        // 3. Interface language, only logged.
        Json lang = ejecutar(sesion, js_detect_lang(), 6);
        // A non-string or empty result is logged as "desconocido"; the language never changes the
        // flow.
        std::string idioma = lang.is_string() ? lang.get<std::string>() : "";
        if (idioma.empty())
            idioma = "desconocido";
        registrar_log("Idioma detectado en WhatsApp Web: " + idioma + " (número " + num + ")");

        // 4. Readiness rounds.
        bool listo = false;
        // Each round sleeps before polling, so the first check already comes espera_ronda after
        // navigation. The defaults give 10 × 3 s = 30 s in total.
        for (int ronda = 0; ronda < t.rondas && !listo; ++ronda) {
            dormir(t.espera_ronda);
            const std::string estado = texto_de(ejecutar(sesion, js_ready(), 8));
            e.secuencia_estados.push_back(estado);
            // "ready" ends polling, while "qr" and "invalid" end the delivery at once. Any other
            // state is only recorded, and the next round follows.
            if (estado == "ready") {
                listo = true;
            } else if (estado == "qr") {
                registrar_log("[ERROR] Sesión perdida en envío a " + num);
                e.resultado = ResultadoEntrega::sesion_perdida;
                e.error = "Sesión perdida durante el envío.";
                return e;
            } else if (estado == "invalid") {
                registrar_log("[NO ENCONTRADO] El número " + num +
                              " no está registrado en WhatsApp. Se omite y se continúa.");
                e.resultado = ResultadoEntrega::numero_invalido;
                return e;
            }
        }
        if (!listo) {
            // For example, the states loading, loading, chat log as "loading -> loading -> chat".
            std::string secuencia;
            for (std::size_t i = 0; i < e.secuencia_estados.size(); ++i)
                secuencia += (i ? " -> " : "") + e.secuencia_estados[i];
            registrar_log("[OMITIDO] Chat no listo para " + num +
                          " tras 30s. Secuencia de estados observada: " + secuencia);
            e.resultado = ResultadoEntrega::chat_no_listo;
            return e;
        }

        // 5. The link normally fills the composer; insert only when it is empty.
        const Json en_compositor = ejecutar(sesion, js_composer_text(), 8);
        // Insertion happens when the composer text is not a string or is empty. The extra wait
        // lets the page take it before the send attempts.
        if (!en_compositor.is_string() || en_compositor.get<std::string>().empty()) {
            ejecutar(sesion, construir_insert_js(msg), 10);
            dormir(t.tras_insercion);
        }

        // 6. Send attempts.
        std::string exito;
        // Each attempt dismisses overlays first, then runs the send script. A failed attempt, the
        // last one included, waits a random time between espera_min and espera_max (2–9 s by
        // default).
        for (int intento = 0; intento < t.intentos; ++intento) {
            const Json cerrados = ejecutar(sesion, js_dismiss_overlays(), 6);
            // Only a nonzero count is logged and followed by the tras_cierre wait.
            if (cerrados.is_number() && cerrados.get<double>() != 0) {
                registrar_log("Se cerraron " + cerrados.dump() +
                              " overlay(s)/modal(es) antes de enviar a " + num);
                dormir(t.tras_cierre);
            }
            const Json r = ejecutar(sesion, js_send(), 12);
            const std::string resultado = r.is_string() ? r.get<std::string>() : "";
            // rfind with position 0 is a prefix test. A non-empty result without "debug:" is
            // success and becomes the estrategia. A "debug:" result is logged as a diagnostic, and
            // an empty one is silent.
            if (!resultado.empty() && resultado.rfind("debug:", 0) != 0) {
                exito = resultado;
                break;
            }
            if (!resultado.empty())
                registrar_log("[DIAGNÓSTICO] Botón de enviar no encontrado para " + num + ": " +
                              resultado);
            dormir(aleatorio(t.espera_min, t.espera_max));
        }

        // 7. Post-send check: never send again, only warn.
        if (!exito.empty()) {
            bool vaciado = false;
            // The composer counts as emptied at 10 code points or fewer. Up to rondas_post ×
            // espera_post is waited, 6 × 1.5 s = 9 s by default, and failing only logs a warning.
            for (int ronda = 0; ronda < t.rondas_post && !vaciado; ++ronda) {
                dormir(t.espera_post);
                const Json texto = ejecutar(sesion, js_composer_text(), 8);
                const std::string s = texto.is_string() ? texto.get<std::string>() : "";
                vaciado = contar_code_points(s) <= 10;
            }
            if (!vaciado)
                registrar_log("[ADVERTENCIA] El compositor no se vació tras el envío a " + num +
                              ". El mensaje probablemente sí se envió; no se reintenta para evitar "
                              "duplicados. Verifica manualmente si es necesario.");
        }
        // 8-9.
        dormir(t.espera_final);
        if (!exito.empty()) {
            e.resultado = ResultadoEntrega::enviado;
            e.estrategia = exito;
            return e;
        }
        registrar_log("[ERROR] No se pudo enviar a " + num +
                      " (botón de enviar no encontrado tras varios intentos).");
        e.resultado = ResultadoEntrega::no_enviado;
        return e;
    } catch (const std::exception& ex) {
        // Any std::exception lands here, including a missing session. resultado is cleared while
        // the states gathered so far are kept.
        e.resultado.reset();
        e.error = ex.what();
        return e;
    }
}

} // namespace velmora
