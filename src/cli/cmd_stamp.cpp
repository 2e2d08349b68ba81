// velmora-cli stamp FILE SHEET POS...
#include "app/log.hpp"
#include "cli/cli_commands.hpp"
#include "sending/reporte_excel.hpp"

#include <iostream>

namespace velmora::cli {

// Opens the sheet of the report, then marks each position as sent, in order. status becomes 1 if
// any position fails, but the remaining positions are still tried.
int cmd_stamp(const Args& args) {
    if (args.size() < 3) {
        std::cerr << "Uso: velmora-cli stamp ARCHIVO HOJA POS...\n";
        return 2;
    }
    set_log_console_echo(false);
    auto reporte = ReporteExcel::abrir_reporte_excel(args[0], args[1]);
    if (!reporte) {
        for (const auto& l : copiar_error_log())
            std::cerr << l << "\n";
        return 1;
    }
    int status = 0;
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::size_t p = 0;
        try {
            // std::stoul throws on non-numeric text, which returns 2 at once; positions marked
            // before it stay marked.
            p = std::stoul(args[i]);
        } catch (...) {
            std::cerr << "Posición no válida: " << args[i] << "\n";
            return 2;
        }
        // Records the log size before the call. If the call adds entries, the newest one is
        // printed as the reason for the failure.
        const std::size_t antes = error_log_size();
        if (reporte->marcar_fila_enviada(p, "pos " + args[i])) {
            // Position p is reported on sheet row p + 2; for example, pos 0 is printed as fila 2.
            std::cout << "pos " << p << ": fila " << p + 2 << ", columna "
                      << letras_columna(reporte->ultima_columna_escrita()) << "\n";
        } else {
            const auto log = copiar_error_log();
            std::cout << "pos " << p << ": "
                      << (log.size() > antes ? log.back().substr(11) : "error") << "\n";
            status = 1;
        }
    }
    return status;
}

} // namespace velmora::cli
