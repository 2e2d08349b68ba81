// Delivery figures in the real engine against the simulator: the readiness probe on an
// account with 5,000 chats (beside the bare round trip of a trivial script), and the time one
// delivery spends beyond its fixed waits (beside the fixed waits themselves).
#include "app/log.hpp"
#include "sending/entrega.hpp"
#include "sim_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace velmora;
using namespace std::chrono;

namespace {
// Takes v[size/2] of a sorted copy: for 50 samples that is index 25, the upper of the two middle
// values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main() {
    set_log_console_echo(false);
    wa_sim::WaSim sim;
    sim.start();
    // The simulator is put in a logged-in session with 5,000 chats, so the readiness probe runs
    // against a large chat list.
    sim.set_state({{"screen", "session"}, {"chats", 5000}});
    char tmpl[] = "/tmp/velmora-bench-XXXXXX";
    const std::filesystem::path perfil = ::mkdtemp(tmpl);
    auto s = std::make_shared<NativeBrowserSession>(perfil);
    s->_start_webview_thread(sim.base_url());
    if (!s->is_open()) {
        std::fprintf(stderr, "no se pudo abrir el web view\n");
        return 1;
    }
    // The page is loaded once; every probe in the loop then runs against that same page.
    s->navigate(sim.base_url() + "send?phone=%2B18095551234&text=Hola", 25);
    std::vector<double> ready, trivial;
    // Each pass times the readiness script and then the trivial script back to back, so both
    // samples see the same page state.
    for (int i = 0; i < 50; ++i) {
        auto t0 = steady_clock::now();
        s->js(js_ready(), 8);
        ready.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
        t0 = steady_clock::now();
        s->js("1", 8);
        trivial.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    }
    std::vector<double> extra;
    double fijo = 0;
    for (int i = 0; i < 5; ++i) {
        OpcionesEntrega o;
        o.url_whatsapp = sim.base_url();
        double esperas = 0;
        // The wait hook only adds up the requested seconds, so fixed waits take no wall time and
        // the timing holds just the work around them.
        o.dormir = [&](double seg) { esperas += seg; };
        const auto t0 = steady_clock::now();
        const Entrega e = entregar_mensaje(
            "18095551234", "Hola, prueba de rendimiento", [s] { return s; }, o);
        extra.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
        // Overwritten each run, so it holds the last delivery's waits in milliseconds.
        fijo = esperas * 1000;
        if (!e.resultado || *e.resultado != ResultadoEntrega::enviado)
            std::fprintf(stderr, "entrega no enviada\n");
    }
    s->close();
    std::filesystem::remove_all(perfil);
    std::printf("%-44s %12s %12s\n", "figure", "measured", "anchor");
    std::printf("%-44s %9.2f ms %9.2f ms  (js \"1\" round trip)\n",
                "_JS_READY, 5,000 chats, median", median(ready), median(trivial));
    std::printf("%-44s %9.0f ms %9.0f ms  (its fixed waits)\n",
                "one delivery beyond its fixed waits, median", median(extra), fijo);
    return 0;
}
