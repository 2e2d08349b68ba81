// velmora-cli state URL / usar-aqui URL: the session probes on a hidden web view.
#include "app/log.hpp"
#include "cli/cli_commands.hpp"
#include "cli/sesion_cli.hpp"

#include <functional>
#include <iostream>

namespace velmora::cli {

namespace {

// Requires exactly one argument, the URL. Returns 2 on bad usage and 1 when the web view does not
// open. Otherwise it runs body on the session and returns 0, whatever body prints.
int with_session(const Args& args, const char* usage,
                 const std::function<void(NativeBrowserSession&)>& body) {
    if (args.size() != 1) {
        std::cerr << usage << "\n";
        return 2;
    }
    SesionCli s(args[0]);
    if (!s.abierta())
        return 1;
    body(*s.sesion);
    return 0;
}

} // namespace

int cmd_state(const Args& args) {
    return with_session(args, "Uso: velmora-cli state URL", [](NativeBrowserSession& s) {
        std::cout << s.check_session_state() << "\n";
    });
}

int cmd_usar_aqui(const Args& args) {
    return with_session(args, "Uso: velmora-cli usar-aqui URL", [](NativeBrowserSession& s) {
        // Prints true or false, and the exit code stays 0 either way.
        std::cout << (s.intentar_usar_aqui() ? "true" : "false") << "\n";
    });
}

} // namespace velmora::cli
