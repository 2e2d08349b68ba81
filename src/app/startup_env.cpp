/*
 * Performs the startup steps that run before the main window exists: it points the CA bundle
 * variables at the shipped bundle, picks the role from the arguments, and holds a loopback
 * listening socket as a single-instance lock. It also probes TCP reachability of a configured host
 * and runs the web view helper with --check. The lock socket sits in a function static, so it
 * stays open until the process exits.
 */
#include "app/startup_env.hpp"

#include "app/paths.hpp"
#include "app/settings.hpp"
#include "session/platform.hpp"

#include <cstdlib>
#include <memory>

namespace velmora {

namespace pf = velmora::platform;

std::string configurar_almacen_confianza() {
    const auto bundle = locate_ca_bundle();
    if (!bundle)
        return {};
    ::setenv("SSL_CERT_FILE", bundle->c_str(), 1);
    ::setenv("CURL_CA_BUNDLE", bundle->c_str(), 1);
    return bundle->string();
}

Rol elegir_rol(const std::vector<std::string>& args) {
    // args[0] is the program, so five words means the flag plus three more.
    if (args.size() >= 5 && args[1] == "--webview-proc")
        return Rol::WebView;
    return Rol::Principal;
}

namespace {
// Held for the life of the process; never accepts a connection.
std::unique_ptr<pf::Fd>& instancia_socket() {
    static std::unique_ptr<pf::Fd> fd;
    return fd;
}
} // namespace

bool tomar_instancia_unica() {
    // Without address reuse, a second bind to the same port fails while the first process holds
    // it.
    auto r = pf::listen_loopback(PUERTO_INSTANCIA, 1, /*reuse_address=*/false);
    if (!r.fd.valid())
        return false;
    instancia_socket() = std::make_unique<pf::Fd>(std::move(r.fd));
    return true;
}

void comprobar_instancia_unica() {
    if (!tomar_instancia_unica())
        std::_Exit(0);
}

bool check_internet_conexion(const std::string& host, unsigned short port,
                             std::chrono::milliseconds timeout) {
    try {
        auto r = pf::connect_tcp(host, port, timeout);
        return r.fd.valid();
    } catch (...) {
        return false;
    }
}

bool check_internet_conexion() {
    const std::string host = settings::get(settings::PROBE_HOST);
    const double port = settings::get_number(settings::PROBE_PORT, 53);
    // A non-numeric setting becomes 53. An out-of-range number such as 70000 returns false without
    // any attempt to connect.
    if (port < 1 || port > 65535)
        return false;
    return check_internet_conexion(host, static_cast<unsigned short>(port),
                                   std::chrono::milliseconds(2000));
}

bool comprobar_webview_disponible() {
    const auto program = get_app_dir() / "webview_proc";
    pf::SpawnOptions options;
    options.argv = {program.string(), "--check"};
    auto spawned = pf::spawn(options);
    if (!spawned.child)
        return false;
    // Waits up to 15 s; a helper still running after that is killed and counted as unavailable.
    if (!spawned.child->wait_for(std::chrono::milliseconds(15000))) {
        spawned.child->kill_now();
        return false;
    }
    return spawned.child->exit_status() == 0;
}

} // namespace velmora
