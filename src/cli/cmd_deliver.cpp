// velmora-cli deliver --wa URL NUMBER MESSAGE [--timing-scale F]
#include "app/log.hpp"
#include "cli/cli_commands.hpp"
#include "cli/sesion_cli.hpp"
#include "sending/entrega.hpp"

#include <iostream>

namespace velmora::cli {

// Exit codes: 2 for bad usage, 0 only when the result is enviado, and 1 for any other result, a
// delivery error or a session that did not open.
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
    // std::atof gives 0 for a non-numeric scale such as abc, so that value fails the escala <= 0
    // check. --wa is required, and exactly two positionals must remain: the number, then the
    // message.
    if (wa.empty() || pos.size() != 2 || escala <= 0) {
        std::cerr << "Uso: velmora-cli deliver --wa URL NUMERO MENSAJE [--timing-scale F]\n";
        return 2;
    }
    int status = 1;
    {
        // This scope makes the session close, and its temporary profile get removed, before status
        // is returned.
        SesionCli s(wa);
        if (s.abierta()) {
            OpcionesEntrega o;
            o.url_whatsapp = wa;
            o.tiempos = TiemposEntrega().escalados(escala);
            auto sesion = s.sesion;
            // The provider lambda holds its own shared_ptr copy, so each call returns this same
            // open session.
            const Entrega e = entregar_mensaje(
                pos[0], pos[1], [sesion] { return sesion; }, o);
            if (e.resultado) {
                std::cout << nombre_resultado(*e.resultado) << "\n";
                status = *e.resultado == ResultadoEntrega::enviado ? 0 : 1;
            } else {
                std::cerr << e.error << "\n";
            }
            volcar_log();
        }
    }
    return status;
}

} // namespace velmora::cli
