// wa_sim: the local WhatsApp Web simulator. Usage: wa_sim [--port N] [--state JSON]
#include "sim_server.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {
// Global so the signal handler can reach the simulator; it stays null until start succeeds, so an
// early signal does nothing.
wa_sim::WaSim* g_sim = nullptr;
void on_signal(int) {
    if (g_sim)
        g_sim->server().stop();
}
} // namespace

int main(int argc, char** argv) {
    uint16_t port = 0;
    wa_sim::Json patch = wa_sim::Json::object();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag without a value, or any other argument, falls to the usage message; a non-numeric
        // port reads as 0, which means any free port.
        if (a == "--port" && i + 1 < argc)
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (a == "--state" && i + 1 < argc)
            patch = wa_sim::Json::parse(argv[++i]);
        else {
            std::cerr << "Uso: wa_sim [--port N] [--state JSON]\n";
            return 2;
        }
    }
    wa_sim::WaSim sim;
    sim.set_state(patch);
    if (sim.start(port) == 0) {
        std::cerr << "wa_sim: no se pudo escuchar en 127.0.0.1:" << port << "\n";
        return 1;
    }
    g_sim = &sim;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // endl flushes, so a process reading standard output gets the URL with the actual port at
    // once.
    std::cout << sim.base_url() << std::endl;
    sim.wait(); // returns once a signal stopped the server
    return 0;
}
