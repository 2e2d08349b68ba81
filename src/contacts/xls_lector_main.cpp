// xls_lector: reads a legacy .xls workbook for the application, in a process of its own.
//   xls_lector --hojas PATH            -> JSON list of sheet names
//   xls_lector --hoja PATH NAME [MAX]  -> JSON contact table
// Exit 0 with the JSON, or 1 with a failure text on standard output.
#include "contacts/lector_xls.hpp"

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char** argv) {
    using namespace velmora;
    const std::string modo = argc > 1 ? argv[1] : "";
    if (modo == "--hojas" && argc == 3) {
        const auto h = hojas_xls_directo(argv[2]);
        if (!h.ok()) {
            std::cout << h.error;
            return 1;
        }
        std::cout << nlohmann::json(*h.valor).dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace);
        return 0;
    }
    if (modo == "--hoja" && (argc == 4 || argc == 5)) {
        std::optional<std::size_t> max;
        if (argc == 5)
            max = std::stoul(argv[4]);
        const auto t = leer_hoja_xls_directo(argv[2], argv[3], max);
        if (!t.ok()) {
            std::cout << t.error;
            return 1;
        }
        std::cout << tabla_a_json(*t.valor);
        return 0;
    }
    std::cerr << "Uso: xls_lector --hojas ARCHIVO | --hoja ARCHIVO HOJA [MAX]\n";
    return 2;
}
