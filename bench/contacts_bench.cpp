// Reading a 100,000-row x 8-column .xlsx: our reader beside pandas.read_excel(dtype=str) on
// the same file, and beside the floor of only inflating and scanning the sheet part.
#include "contacts/fuente_contactos.hpp"
#include "contacts/zip_archivo.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace std::chrono;

namespace {

// Runs `fn` in a child process; returns {seconds, peak KiB}.
template <typename F> std::pair<double, long> medir(F fn) {
    // The clock starts before fork, so each figure covers creating the child and its whole run,
    // not just `fn`; a reference capture inside `fn` sees the parent's values as they were at the
    // fork.
    const auto t0 = steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        fn();
        // _exit ends the child at once, without returning into the copy of main that fork gave it.
        _exit(0);
    }
    int st = 0;
    rusage u{};
    // wait4 blocks until the child ends and fills its resource usage; on Linux ru_maxrss is the
    // child's peak resident size in KiB, which main divides by 1024 to print MiB.
    wait4(pid, &st, 0, &u);
    return {duration<double>(steady_clock::now() - t0).count(), u.ru_maxrss};
}

} // namespace

int main(int argc, char** argv) {
    // The default directory is also the one stamp_bench reads its workbook from.
    const std::string dir = argc > 1 ? argv[1] : "/tmp/velmora-bench-contacts";
    std::filesystem::create_directories(dir);
    const std::string xlsx = dir + "/cien_mil.xlsx";
    // The workbook is generated once, with a header row plus 100,000 data rows of eight columns,
    // and later runs reuse the file.
    if (!std::filesystem::exists(xlsx)) {
        const std::string py =
            "import "
            "openpyxl\nwb=openpyxl.Workbook(write_only=True)\nws=wb.create_sheet('Contactos')\n"
            "ws.append(['Nombre','Telefono','Empresa','Ciudad','Monto','Fecha','Nota','Correo'])\n"
            "for i in range(100000):\n"
            "    ws.append(['Cliente %d' % i, 8095550000 + i, 'Empresa %d' % (i % 97), 'Santo "
            "Domingo', i * 1.5,"
            " '2024-01-%02d' % (i % 28 + 1), 'nota ñ %d' % i, 'c%d@ejemplo.com' % i])\n"
            "wb.save('" +
            xlsx + "')\n";
        std::ofstream(dir + "/make.py") << py;
        // A nonzero exit from the generator, for instance when openpyxl cannot be imported, ends
        // the bench with status 1.
        if (std::system(("/usr/bin/python3 " + dir + "/make.py").c_str()) != 0)
            return 1;
    }
    std::size_t filas = 0;
    const auto nuestro = medir([&] {
        const auto t = leer_tabla_excel(xlsx, "Contactos");
        // Only a wrong read prints; the check expects exactly 100,000 data rows, so the header row
        // must not count among `filas`.
        std::printf("%s", t.ok() && t.valor->filas.size() == 100000 ? "" : "lectura incorrecta\n");
    });
    // The floor opens the archive and reads the sheet part, then only counts "<c " cell openings.
    const auto piso = medir([&] {
        auto zip = ZipArchivo::abrir(xlsx);
        const auto parte = (*zip.valor)->leer("xl/worksheets/sheet1.xml");
        std::size_t celdas = 0;
        // Each strstr searches from one past the last match, so a match is counted once, and the
        // loop ends when no match remains.
        for (const char* p = parte.valor->data(); (p = std::strstr(p, "<c ")); ++p)
            ++celdas;
        filas = celdas;
    });
    const std::string pyread = "import pandas\ndf = pandas.read_excel('" + xlsx +
                               "', sheet_name='Contactos', dtype=str)\n"
                               "assert len(df) == 100000\n";
    std::ofstream(dir + "/read.py") << pyread;
    // execl replaces the child with python3, so this figure includes interpreter start-up and
    // pandas import as well as the read.
    const auto pandas =
        medir([&] { execl("/usr/bin/python3", "python3", (dir + "/read.py").c_str(), nullptr); });
    (void)filas;
    std::printf("%-34s %10s %14s\n", "read 100,000 x 8 .xlsx", "seconds", "peak memory");
    std::printf("%-34s %10.3f %10.1f MiB\n", "velmora (contact table)", nuestro.first,
                nuestro.second / 1024.0);
    std::printf("%-34s %10.3f %10.1f MiB\n", "pandas.read_excel(dtype=str)", pandas.first,
                pandas.second / 1024.0);
    std::printf("%-34s %10.3f %10.1f MiB\n", "floor: inflate + scan sheet part", piso.first,
                piso.second / 1024.0);
    // Pandas seconds over ours: for example, 6.0 s against 1.5 s prints 4.0x.
    std::printf("%-34s %10.1fx\n", "speed-up over pandas", pandas.first / nuestro.first);
    return 0;
}
