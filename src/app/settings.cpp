/*
 * Resolves named settings through three layers: an in-process override map, then the environment
 * variable with the VELMORA_ prefix, then a compiled default table. The override map and its mutex
 * are statics that are never freed, so set_override and get can run on any thread, while the
 * environment is only read. get_number parses the resolved text and returns the fallback for
 * anything that is not entirely a number.
 */
#include "app/settings.hpp"

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace velmora::settings {
namespace {

struct Entry {
    std::string_view name;
    std::string_view value;
};

// Maker endpoints keep the paths the application relies on; hosts are ours to choose.
constexpr std::array<Entry, 14> DEFAULTS{{
    {WHATSAPP_URL, "https://web.whatsapp.com/"},
    {SHEETS_HOST, "https://docs.google.com"},
    {URL_CHECK_VERSION, "https://www.velmorapro.com/Es/py.php"},
    {URL_DESCARGA, "https://www.velmorapro.com/Es/app/"},
    {URL_IA, "https://www.velmorapro.com/Es/app/ia.php"},
    {URL_AYUDA, "https://www.velmorapro.com/help/velmora/"},
    {URL_LOGO, "https://www.velmorapro.com/_next/image"},
    {GA4_ENDPOINT, "https://www.google-analytics.com/mp/collect"},
    {GA4_MEASUREMENT_ID, "G-VLMR73LITE"},
    {GA4_API_SECRET, ""},
    {PROBE_HOST, "1.1.1.1"},
    {PROBE_PORT, "53"},
    {CREDITO, "Velmora Labs"},
    {WEBVIEW_READY_WAIT, ""},
}};

} // namespace

std::string default_value(std::string_view name) {
    for (const auto& e : DEFAULTS)
        if (e.name == name)
            return std::string(e.value);
    return {};
}

namespace {
std::mutex& overrides_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::string, std::string>& overrides() {
    static auto* o = new std::map<std::string, std::string>;
    return *o;
}
} // namespace

void set_override(std::string_view name, std::optional<std::string> value) {
    std::lock_guard g(overrides_mutex());
    // An override set to an empty string still wins over the environment and the default, whereas
    // an empty environment variable is skipped.
    if (value)
        overrides()[std::string(name)] = *value;
    else
        overrides().erase(std::string(name));
}

std::string get(std::string_view name) {
    {
        std::lock_guard g(overrides_mutex());
        const auto it = overrides().find(std::string(name));
        if (it != overrides().end())
            return it->second;
    }
    // For example, PROBE_PORT is read from VELMORA_PROBE_PORT.
    const std::string var = "VELMORA_" + std::string(name);
    if (const char* v = std::getenv(var.c_str()); v && *v)
        return v;
    return default_value(name);
}

double get_number(std::string_view name, double fallback) {
    const std::string text = get(name);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Trailing characters cause the fallback, so "53x" and "53 " both fail. Leading blanks are
    // skipped by strtod, and "1e3" reads as 1000.
    if (end == text.c_str() || *end != '\0')
        return fallback;
    return v;
}

} // namespace velmora::settings
