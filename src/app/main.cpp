// Program entry: chooses the role, takes the single-instance lock and runs the main window.
#include "app/paths.hpp"
#include "app/startup_env.hpp"
#include "app/ui_post.hpp"
#include "app/velmora_lite_window.hpp"

#include <QApplication>
#include <QStyle>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    velmora::configurar_almacen_confianza();

    const std::vector<std::string> args(argv, argv + argc);
    if (velmora::elegir_rol(args) == velmora::Rol::WebView) {
        // The web view role is its own program beside this one; it takes the remaining words.
        const std::string program = (velmora::get_app_dir() / "webview_proc").string();
        std::vector<char*> child_argv;
        child_argv.push_back(const_cast<char*>(program.c_str()));
        for (int i = 2; i < argc; ++i)
            child_argv.push_back(argv[i]);
        child_argv.push_back(nullptr);
        ::execv(program.c_str(), child_argv.data());
        std::cerr << "El componente web no está instalado: " << program << "\n";
        return 1;
    }

    velmora::comprobar_instancia_unica();
    const bool webview_available = velmora::comprobar_webview_disponible();
    QApplication app(argc, argv);
    velmora::UiPostScope posts;
    // The look is fixed to light mode once, before any window exists.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    velmora::VelmoraLite window({webview_available, {}, {}});
    const int status = app.exec();
    // Background threads never delay the end of the process.
    std::fflush(nullptr);
    ::_exit(status);
}
