// velmora-cli: a thin command-line front on the core, for scripting, benchmarks and tests.
#include "cli/cli_commands.hpp"

#include <iostream>
#include <map>

// Dispatches on the first argument through a table mapping names to functions. The remaining
// arguments are passed to the chosen command unchanged.
int main(int argc, char** argv) {
    using namespace velmora::cli;
    const std::map<std::string, int (*)(const Args&)> commands = {
        {"eval", cmd_eval},           {"state", cmd_state},
        {"usar-aqui", cmd_usar_aqui}, {"normalize", cmd_normalize},
        {"device-id", cmd_device_id}, {"deliver", cmd_deliver},
        {"contacts", cmd_contacts},   {"export-history", cmd_export_history},
        {"stamp", cmd_stamp},
    };
    // A missing or unknown command prints every command name, in the map's alphabetical order, and
    // exits with 2.
    if (argc < 2 || !commands.count(argv[1])) {
        std::cerr << "Uso: velmora-cli <comando> [argumentos]\nComandos:";
        for (const auto& [name, fn] : commands)
            std::cerr << " " << name;
        std::cerr << "\n";
        return 2;
    }
    // Args holds argv[2] up to the end, so it excludes the program name and the command name.
    const Args args(argv + 2, argv + argc);
    return commands.at(argv[1])(args);
}
