// velmora-cli export-history HISTORY_FILE EVENT_ID OUT.xlsx
#include "cli/cli_commands.hpp"
#include "records/historial.hpp"

#include <iostream>

namespace velmora::cli {

// Needs exactly three arguments: history file, event id and output path. Returns 2 for a wrong
// count, and 1 when the history cannot be read, lacks the event, or the export reports an error.
int cmd_export_history(const Args& args) {
    if (args.size() != 3) {
        std::cerr << "Uso: velmora-cli export-history HISTORIAL EVENTO SALIDA.xlsx\n";
        return 2;
    }
    const auto historial = leer_historial(args[0]);
    if (!historial) {
        std::cerr << "No se pudo leer el historial: " << args[0] << "\n";
        return 1;
    }
    if (!historial->contains(args[1])) {
        std::cerr << "No existe el evento " << args[1] << "\n";
        return 1;
    }
    // Failure comes back as a non-empty message, and an empty string means the export succeeded.
    const std::string error = exportar_evento_xlsx(args[2], (*historial)[args[1]]);
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << "Exportado correctamente.\n";
    return 0;
}

} // namespace velmora::cli
