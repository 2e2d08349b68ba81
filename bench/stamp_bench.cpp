// Stamping one row of a 100,000-row workbook: the time per stamp (sheet kept in memory, one
// save per stamp) beside openpyxl's load_workbook + save of the same file (what a Python tool
// pays per stamp).
#include "app/log.hpp"
#include "sending/reporte_excel.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace velmora;
using namespace std::chrono;

int main(int argc, char** argv) {
    set_log_console_echo(false);
    // The same default directory as contacts_bench, whose generated workbook this needs.
    const std::string dir = argc > 1 ? argv[1] : "/tmp/velmora-bench-contacts";
    const std::string origen = dir + "/cien_mil.xlsx";
    if (!std::filesystem::exists(origen)) {
        std::fprintf(stderr, "run bench_contacts first to make %s\n", origen.c_str());
        return 1;
    }
    const std::string copia = dir + "/sello.xlsx";
    // Stamps go into a copy, so the source workbook is unchanged for later runs.
    std::filesystem::copy_file(origen, copia, std::filesystem::copy_options::overwrite_existing);
    auto t0 = steady_clock::now();
    // Opening is timed apart from the stamps, because it happens once per run.
    auto r = ReporteExcel::abrir_reporte_excel(copia, "Contactos");
    const double abrir = duration<double>(steady_clock::now() - t0).count();
    if (!r)
        return 1;
    std::vector<double> s;
    for (int i = 0; i < 5; ++i) {
        t0 = steady_clock::now();
        // Rows 0, 20,000, 40,000, 60,000 and 80,000 spread the five stamps across the sheet.
        r->marcar_fila_enviada(static_cast<std::size_t>(i * 20000), "x");
        s.push_back(duration<double>(steady_clock::now() - t0).count());
    }
    std::sort(s.begin(), s.end());
    // The script times load_workbook of the same copy, one cell write and a save to another file,
    // and prints seconds.
    const std::string py =
        "import openpyxl,time\nt=time.perf_counter()\nwb=openpyxl.load_workbook('" + copia +
        "')\nwb['Contactos']['I2']='msj enviado a las 10:00:00'\nwb.save('" + dir +
        "/sello_py.xlsx')\nprint(time.perf_counter()-t)\n";
    std::ofstream(dir + "/sello.py") << py;
    double python = 0;
    if (FILE* p = ::popen(("/usr/bin/python3 " + dir + "/sello.py").c_str(), "r")) {
        if (std::fscanf(p, "%lf", &python) != 1)
            python = 0;
        ::pclose(p);
    }
    std::printf("%-44s %10s\n", "stamp one row, 100,000-row workbook", "seconds");
    std::printf("%-44s %10.3f\n", "velmora, per stamp (median of 5)", s[2]);
    std::printf("%-44s %10.3f\n", "velmora, opening the sheet once per run", abrir);
    std::printf("%-44s %10.3f\n", "openpyxl load_workbook + save", python);
    // Python seconds over the median stamp: for example, 12.0 s against 0.4 s prints 30.0x.
    std::printf("%-44s %9.1fx\n", "speed-up per stamp", python / s[2]);
    return 0;
}
