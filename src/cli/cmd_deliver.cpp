// velmora-cli deliver --wa URL NUMBER MESSAGE [--timing-scale F]
#include "app/log.hpp"
#include "cli/cli_commands.hpp"
#include "cli/temp_profile.hpp"
#include "sending/entrega.hpp"

#include <iostream>

namespace velmora::cli {

int cmd_deliver(const Args& args) {
    std::string wa;
    double escala = 1.0;
    std::vector<std::string> pos;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--wa" && i + 1 < args.size())
            wa = args[++i];
        else if (args[i] == "--timing-scale" && i + 1 < args.size())
            escala = std::atof(args[++i].c_str());
        else
            pos.push_back(args[i]);
    }
    if (wa.empty() || pos.size() != 2 || escala <= 0) {
        std::cerr << "Uso: velmora-cli deliver --wa URL NUMERO MENSAJE [--timing-scale F]\n";
        return 2;
    }
    set_log_console_echo(false);
    TempProfile profile;
    auto session = std::make_shared<NativeBrowserSession>(profile.path());
    session->_start_webview_thread(wa);
    int status = 1;
    if (session->is_open()) {
        OpcionesEntrega o;
        o.url_whatsapp = wa;
        o.tiempos = TiemposEntrega().escalados(escala);
        const Entrega e = entregar_mensaje(
            pos[0], pos[1], [session] { return session; }, o);
        if (e.resultado) {
            std::cout << nombre_resultado(*e.resultado) << "\n";
            status = *e.resultado == ResultadoEntrega::enviado ? 0 : 1;
        } else {
            std::cerr << e.error << "\n";
        }
    }
    session->close();
    for (const auto& line : copiar_error_log())
        std::cerr << line << "\n";
    return status;
}

} // namespace velmora::cli
