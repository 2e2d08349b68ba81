#pragma once
// One hidden web view session for one command, on a temporary profile unless one is given.
// The log goes to the error stream, so that standard output holds only the command's answer.
#include "app/log.hpp"
#include "cli/temp_profile.hpp"
#include "session/native_browser_session.hpp"

#include <iostream>
#include <memory>
#include <string>

namespace velmora::cli {

inline void volcar_log() {
    for (const auto& line : copiar_error_log())
        std::cerr << line << "\n";
}

class SesionCli {
public:
    explicit SesionCli(const std::string& url, const std::filesystem::path& perfil = {},
                       bool visible = false) {
        set_log_console_echo(false);
        sesion = std::make_shared<NativeBrowserSession>(perfil.empty() ? temp_.path() : perfil);
        sesion->_start_webview_thread(url, visible);
        if (!sesion->is_open())
            volcar_log();
    }
    ~SesionCli() { sesion->close(); }
    SesionCli(const SesionCli&) = delete;
    SesionCli& operator=(const SesionCli&) = delete;
    bool abierta() const { return sesion->is_open(); }

    std::shared_ptr<NativeBrowserSession> sesion;

private:
    TempProfile temp_; // declared last: removed after the session has closed
};

} // namespace velmora::cli
