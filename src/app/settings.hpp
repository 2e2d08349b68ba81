#pragma once
// Fixed settings of the build. Each one can be overridden by the environment variable
// VELMORA_<NAME>, which is how tests, the demo and a staging server point the application
// elsewhere. There is no configuration file.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr double VERSION_ACTUAL = 7.3;
inline constexpr std::string_view VERSION_TEXTO = "7.3";
inline constexpr std::string_view APP_NAME = "Velmora PRO";

namespace settings {

// Names accepted by get(); the environment variable is "VELMORA_" + name.
inline constexpr std::string_view WHATSAPP_URL = "WHATSAPP_URL";
inline constexpr std::string_view SHEETS_HOST = "SHEETS_HOST";
inline constexpr std::string_view URL_CHECK_VERSION = "URL_CHECK_VERSION";
inline constexpr std::string_view URL_DESCARGA = "URL_DESCARGA";
inline constexpr std::string_view URL_IA = "URL_IA";
inline constexpr std::string_view URL_AYUDA = "URL_AYUDA";
inline constexpr std::string_view URL_LOGO = "URL_LOGO";
inline constexpr std::string_view GA4_ENDPOINT = "GA4_ENDPOINT";
inline constexpr std::string_view GA4_MEASUREMENT_ID = "GA4_MEASUREMENT_ID";
inline constexpr std::string_view GA4_API_SECRET = "GA4_API_SECRET";
inline constexpr std::string_view PROBE_HOST = "PROBE_HOST";
inline constexpr std::string_view PROBE_PORT = "PROBE_PORT";
inline constexpr std::string_view CREDITO = "CREDITO";
inline constexpr std::string_view WEBVIEW_READY_WAIT = "WEBVIEW_READY_WAIT";

// The value in force: an in-process override, else the environment override when set and not
// empty, else the default.
std::string get(std::string_view name);
// Sets (or, with nullopt, clears) an in-process override. Unlike changing the environment,
// this is safe while other threads read settings (or the HTTP client reads its proxy variables).
void set_override(std::string_view name, std::optional<std::string> value);
// The compiled default alone (empty for an unknown name).
std::string default_value(std::string_view name);
// A numeric setting; the default when the text is not a number.
double get_number(std::string_view name, double fallback);

} // namespace settings
} // namespace velmora
