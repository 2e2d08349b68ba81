#pragma once
// The application object and its main window.
#include <QWidget>
#include <functional>

namespace velmora {

class VelmoraLite : public QWidget {
public:
    // `salir` ends the process with a status (std::exit unless a test gives another).
    explicit VelmoraLite(bool webview_available, std::function<void(int)> salir = {},
                         QWidget* parent = nullptr);
};

// Modal error shown when the web view component is missing.
void mostrar_error_webview(QWidget* parent);

} // namespace velmora
