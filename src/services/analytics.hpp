#pragma once
// Usage events to Google Analytics 4 (Measurement Protocol): fire and forget.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

using ParametroEvento = std::pair<std::string, std::variant<std::string, int64_t>>;

// The request body: {"client_id": ..., "events": [{"name": ..., "params": {...}}]}.
std::string cuerpo_evento_ga4(const std::string& client_id, const std::string& nombre_evento,
                              const std::vector<ParametroEvento>& parametros);
// The collection address with its measurement id and API secret.
std::string url_ga4();

// Returns at once; the post runs on its own detached thread. An empty client id means the
// device identifier. Failures log "GA4 error: {error}"; the answer is never looked at.
void enviar_evento_ga4(const std::string& nombre_evento,
                       const std::vector<ParametroEvento>& parametros = {},
                       const std::string& client_id = "");

} // namespace velmora
