#include "app/velmora_lite_window.hpp"

#include "app/prompts_ui.hpp"
#include "app/settings.hpp"

#include <QApplication>
#include <cstdlib>

namespace velmora {

VelmoraLite::VelmoraLite(bool webview_available, std::function<void(int)> salir, QWidget* parent)
    : QWidget(parent) {
    if (!salir)
        salir = [](int status) { std::exit(status); };
    const std::string titulo = std::string(APP_NAME) + " " + std::string(VERSION_TEXTO) +
                               " | Powered by " + settings::get(settings::CREDITO);
    setWindowTitle(QString::fromStdString(titulo));
    setFixedSize(580, 760);
    show();
    raise();
    activateWindow();
    if (!webview_available) {
        mostrar_error_webview(this);
        salir(1);
    }
}

void mostrar_error_webview(QWidget* parent) {
    prompts().error(
        parent, QString::fromUtf8("Componente web no instalado"),
        QString::fromUtf8(
            "Falta el componente web (Qt WebEngine), necesario para abrir WhatsApp Web.\n"
            "Instálalo con: sudo apt install libqt6webenginecore6-bin libqt6webenginewidgets6\n"
            "En Windows también se necesita el runtime WebView2 (viene con Windows 10 y 11)."));
}

} // namespace velmora
