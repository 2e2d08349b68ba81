/*
 * Runs a JavaScript snippet in a web view opened on a URL and prints the session's JSON reply on
 * one line. The snippet is read from a file, or from standard input when the argument is -.
 * Options may appear anywhere among the arguments, and anything that is not an option counts as
 * positional. The exit code is 0 only when the reply's ok field is true.
 */
#include "app/log.hpp"
#include "cli/cli_commands.hpp"
#include "cli/sesion_cli.hpp"
#include "session/native_browser_session.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace velmora::cli {

namespace fs = std::filesystem;

int cmd_eval(const Args& args) {
    std::string url, script_arg, profile;
    // Seconds. std::atof turns non-numeric text into 0, and the value is forwarded unchanged.
    double timeout = 15;
    bool visible = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--profile" && i + 1 < args.size())
            profile = args[++i];
        else if (args[i] == "--timeout" && i + 1 < args.size())
            timeout = std::atof(args[++i].c_str());
        else if (args[i] == "--visible")
            visible = true;
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 2) {
        std::cerr << "Uso: velmora-cli eval URL SCRIPT|- [--profile DIR] [--timeout S]\n";
        return 2;
    }
    url = positional[0];
    script_arg = positional[1];
    std::string code;
    if (script_arg == "-") {
        // Reads standard input until it ends, so the caller must close it before the command can
        // go on.
        code.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        // Binary mode keeps the script's bytes unchanged, with no newline translation.
        std::ifstream in(script_arg, std::ios::binary);
        if (!in) {
            std::cerr << "No se pudo leer el script: " << script_arg << "\n";
            return 2;
        }
        code.assign(std::istreambuf_iterator<char>(in), {});
    }

    // An empty profile makes SesionCli create a temporary one, which is removed when s is
    // destroyed.
    SesionCli s(url, profile, visible);
    if (!s.abierta()) {
        std::cout << protocol::Json{{"ok", false}, {"error", "no se pudo abrir el web view"}}.dump()
                  << "\n";
        return 1;
    }
    // The wait is the script timeout plus five seconds. For example, 15 s gives
    // std::chrono::milliseconds(20000).
    const auto reply = s.sesion->_send_cmd(
        {{"cmd", "js"}, {"code", code}, {"timeout", timeout}},
        std::chrono::milliseconds(static_cast<long long>((timeout + 5) * 1000)));
    // error_handler_t::replace swaps invalid UTF-8 in the reply for a replacement character
    // instead of letting dump throw.
    std::cout << reply.dump(-1, ' ', false, protocol::Json::error_handler_t::replace) << "\n";
    return reply.value("ok", false) == true ? 0 : 1;
}

} // namespace velmora::cli
