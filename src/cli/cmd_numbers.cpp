// velmora-cli normalize VALUE... [--area-codes FILE] / device-id
#include "app/log.hpp"
#include "cli/cli_commands.hpp"
#include "contacts/numeros.hpp"
#include "services/device_id.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

namespace velmora::cli {

// Each value is normalized on its own and printed as one JSON object per line. Console echo of the
// log is off, so standard output holds only those lines.
int cmd_normalize(const Args& args) {
    set_log_console_echo(false);
    std::vector<std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The area-code file is loaded as soon as it is seen, but values are normalized only after
        // the loop, so it applies to every value, even ones listed before it.
        if (args[i] == "--area-codes" && i + 1 < args.size())
            cargar_area_codes_custom(args[++i]);
        else
            values.push_back(args[i]);
    }
    if (values.empty()) {
        std::cerr << "Uso: velmora-cli normalize VALOR... [--area-codes ARCHIVO]\n";
        return 2;
    }
    for (const auto& v : values) {
        const auto n = normalizar_numero_us_rd(v);
        // Turns a string into a quoted JSON string, swapping invalid UTF-8 for a replacement
        // character instead of throwing.
        auto text = [](const std::string& s) {
            return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        };
        std::cout << "{\"numero\": " << text(n.numero) << ", \"pais\": " << text(n.pais)
                  << ", \"valido\": " << (n.valido ? "true" : "false") << "}\n";
    }
    return 0;
}

// Accepts no arguments and prints only the device id on standard output.
int cmd_device_id(const Args& args) {
    if (!args.empty()) {
        std::cerr << "Uso: velmora-cli device-id\n";
        return 2;
    }
    set_log_console_echo(false);
    std::cout << get_device_id() << "\n";
    return 0;
}

} // namespace velmora::cli
