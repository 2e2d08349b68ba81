// One registrar_envio on a history of 100,000 records, beside Python's json load and dump of
// the same file (what a Python tool pays per recorded message).
#include "records/historial.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace velmora;
using namespace std::chrono;

int main() {
    char tmpl[] = "/tmp/velmora-bench-history-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const auto f = dir / "history_events.json";
    // 100 events of 1,000 records each make 100,000 records, keyed "Evento_20260101_100000"
    // through "Evento_20260101_100099".
    JsonOrdenado h = JsonOrdenado::object();
    for (int e = 0; e < 100; ++e) {
        auto& lista = h["Evento_20260101_" + std::to_string(100000 + e)] = JsonOrdenado::array();
        for (int i = 0; i < 1000; ++i)
            lista.push_back(
                {{"Fecha", "01/01/2026"},
                 {"Hora", "10:00:00"},
                 {"Numero", std::to_string(18095550000LL + i)},
                 {"Mensaje", "Hola Cliente " + std::to_string(i) + ", tu pedido está listo 🎉"}});
    }
    // The file is written with formato_historial, the same layout registrar_envio reads.
    std::ofstream(f) << formato_historial(h);
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = steady_clock::now();
        // All five calls append to the last event of the same file, so the history grows by one
        // record per call.
        registrar_envio(f, "Evento_20260101_100099", "18095551234", "Nuevo mensaje");
        ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    }
    // With five samples, index 2 after sorting is the median.
    std::sort(ms.begin(), ms.end());
    // The script times load, one append and dump inside the interpreter, and dumps to a side file
    // with a ".py" suffix so the measured file is left as it was; it prints milliseconds.
    const std::string py = "import json,time\nt=time.perf_counter()\nd=json.load(open('" +
                           f.string() +
                           "',encoding='utf-8'))\nd['Evento_20260101_100099'].append({'Fecha':'01/"
                           "01/2026','Hora':'10:00:01',"
                           "'Numero':'18095551234','Mensaje':'Nuevo'})\njson.dump(d,open('" +
                           f.string() +
                           ".py','w',encoding='utf-8'),indent=4,ensure_ascii=False)\nprint((time."
                           "perf_counter()-t)*1000)\n";
    std::ofstream(dir / "b.py") << py;
    FILE* p = ::popen(("/usr/bin/python3 " + (dir / "b.py").string()).c_str(), "r");
    double python_ms = 0;
    // If popen fails or the output is not a number, the Python figure stays 0.
    if (p) {
        if (std::fscanf(p, "%lf", &python_ms) != 1)
            python_ms = 0;
        ::pclose(p);
    }
    std::printf("%-44s %10s\n", "record one send, history of 100,000 records", "ms");
    std::printf("%-44s %10.1f\n", "velmora registrar_envio (median of 5)", ms[2]);
    std::printf("%-44s %10.1f\n", "python json load + dump (indent=4)", python_ms);
    std::filesystem::remove_all(dir);
    return 0;
}
