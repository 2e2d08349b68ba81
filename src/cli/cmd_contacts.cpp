// velmora-cli contacts FILE [--sheet NAME] [--sheets] | contacts --sheets-url URL
#include "cli/cli_commands.hpp"
#include "contacts/fuente_contactos.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

namespace velmora::cli {

namespace {

void imprimir(const TablaContactos& t) {
    // ordered_json keeps keys in insertion order: columns then rows at the top, and pos then cells
    // in each row. An empty cell becomes JSON null.
    nlohmann::ordered_json out = {{"columns", t.columnas},
                                  {"rows", nlohmann::ordered_json::array()}};
    for (const auto& f : t.filas) {
        nlohmann::ordered_json celdas = nlohmann::ordered_json::array();
        for (const auto& c : f.celdas)
            celdas.push_back(c ? nlohmann::ordered_json(*c) : nlohmann::ordered_json());
        out["rows"].push_back({{"pos", f.pos}, {"cells", celdas}});
    }
    // Prints compact output on one line. Invalid UTF-8 in a cell is replaced, so dump does not
    // throw.
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

} // namespace

int cmd_contacts(const Args& args) {
    std::string file, sheet, sheets_url;
    bool list = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A flag missing its value, or any other word, is taken as the file; a later file word
        // overrides an earlier one.
        if (args[i] == "--sheet" && i + 1 < args.size())
            sheet = args[++i];
        else if (args[i] == "--sheets-url" && i + 1 < args.size())
            sheets_url = args[++i];
        else if (args[i] == "--sheets")
            list = true;
        else
            file = args[i];
    }
    // Exactly one of FILE and --sheets-url is needed; both or neither print the usage and exit
    // with status 2.
    if (file.empty() == sheets_url.empty()) {
        std::cerr << "Uso: velmora-cli contacts ARCHIVO [--sheet NOMBRE] [--sheets]\n"
                     "     velmora-cli contacts --sheets-url URL\n";
        return 2;
    }
    // With a URL, --sheet and --sheets are ignored, and each failed download state prints its own
    // message and exits with status 1.
    if (!sheets_url.empty()) {
        const auto url = url_exportacion_sheets(sheets_url);
        if (!url) {
            std::cerr << "No se reconoció el ID del Google Sheets.\n";
            return 1;
        }
        const auto d = descargar_google_sheets(*url);
        if (d.estado == DescargaSheets::Estado::ok) {
            imprimir(d.tabla);
            return 0;
        }
        if (d.estado == DescargaSheets::Estado::sin_acceso)
            std::cerr << "La hoja no es pública.\n";
        else if (d.estado == DescargaSheets::Estado::error_http)
            std::cerr << "Código HTTP: " << d.codigo << "\n";
        else if (d.estado == DescargaSheets::Estado::vacia)
            std::cerr << "La hoja no tiene datos.\n";
        else
            std::cerr << d.error << "\n";
        return 1;
    }
    const auto hojas = listar_hojas(file);
    if (!hojas.ok()) {
        std::cerr << hojas.error << "\n";
        return 1;
    }
    // --sheets prints the sheet names as a JSON array, even an empty one, since it runs before the
    // empty check below.
    if (list) {
        std::cout << nlohmann::json(*hojas.valor)
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
        return 0;
    }
    if (hojas.valor->empty()) {
        std::cerr << "El archivo no tiene hojas válidas.\n";
        return 1;
    }
    // Without --sheet, the first listed sheet is read.
    const auto tabla = leer_tabla_excel(file, sheet.empty() ? hojas.valor->front() : sheet);
    if (!tabla.ok()) {
        std::cerr << tabla.error << "\n";
        return 1;
    }
    imprimir(*tabla.valor);
    return 0;
}

} // namespace velmora::cli
