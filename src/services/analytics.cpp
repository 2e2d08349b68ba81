/*
 * GA4 Measurement Protocol events are built as JSON and posted from a detached thread. The caller
 * never waits, and every failure is only logged.
 */
#include "services/analytics.hpp"

#include "app/log.hpp"
#include "app/settings.hpp"
#include "services/device_id.hpp"
#include "services/http_client.hpp"

#include <nlohmann/json.hpp>
#include <thread>

namespace velmora {

std::string cuerpo_evento_ga4(const std::string& client_id, const std::string& nombre_evento,
                              const std::vector<ParametroEvento>& parametros) {
    // ordered_json keeps the parameters in insertion order. Each variant alternative is stored as
    // its own JSON type, and a repeated key keeps the last value.
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    for (const auto& [k, v] : parametros)
        std::visit([&, &key = k](const auto& x) { params[key] = x; }, v);
    nlohmann::ordered_json body = {
        {"client_id", client_id},
        {"events", nlohmann::ordered_json::array({{{"name", nombre_evento}, {"params", params}}})}};
    // error_handler_t::replace writes invalid UTF-8 as U+FFFD instead of throwing.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string url_ga4() {
    return settings::get(settings::GA4_ENDPOINT) +
           "?measurement_id=" + http::url_encode(settings::get(settings::GA4_MEASUREMENT_ID)) +
           "&api_secret=" + http::url_encode(settings::get(settings::GA4_API_SECRET));
}

void enviar_evento_ga4(const std::string& nombre_evento,
                       const std::vector<ParametroEvento>& parametros,
                       const std::string& client_id) {
    try {
        // Everything is captured by value because the thread outlives the call. The device id is
        // resolved inside the thread, and the POST is capped at 5 s.
        std::thread([nombre_evento, parametros, client_id] {
            try {
                const std::string id = client_id.empty() ? get_device_id() : client_id;
                http::Options o;
                o.timeout = std::chrono::seconds(5);
                const auto r =
                    http::post_json(url_ga4(), cuerpo_evento_ga4(id, nombre_evento, parametros), o);
                if (!r.ok())
                    registrar_log("GA4 error: " + r.error);
            } catch (const std::exception& e) {
                registrar_log(std::string("GA4 error: ") + e.what());
            }
        }).detach();
    } catch (const std::exception& e) {
        registrar_log(std::string("GA4 error: ") + e.what());
    }
}

} // namespace velmora
