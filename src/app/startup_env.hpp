#pragma once
// What program start does before any window exists: TLS trust, the role choice, the
// single-instance lock, the connectivity probe and the web view availability check.
#include <chrono>
#include <string>
#include <vector>

namespace velmora {

// Points SSL_CERT_FILE and CURL_CA_BUNDLE at the shipped CA bundle so that child processes
// inherit it; the HTTP client adds it to the default trust. Silent when there is no bundle.
// Returns the bundle path, or empty.
std::string configurar_almacen_confianza();

enum class Rol { Principal, WebView };
// The web view role needs at least five words counting the program, the second being exactly
// --webview-proc; anything else is the main role.
Rol elegir_rol(const std::vector<std::string>& args);

inline constexpr unsigned short PUERTO_INSTANCIA = 47158;
// Takes the lock (127.0.0.1:47158, backlog 1, no address reuse). False when it is taken.
bool tomar_instancia_unica();
// Takes the lock or ends the process at once with status 0, silently.
void comprobar_instancia_unica();

// A TCP connection to the probe host (setting PROBE_HOST:PROBE_PORT, by default the public
// resolver 1.1.1.1 port 53) within 2 s. No name lookup.
bool check_internet_conexion();
bool check_internet_conexion(const std::string& host, unsigned short port,
                             std::chrono::milliseconds timeout);

// The web view program beside the executable exists and reports that its engine is there.
bool comprobar_webview_disponible();

} // namespace velmora
