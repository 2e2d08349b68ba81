#pragma once
// The application object and its main window.
#include <QWidget>

namespace velmora {

class VelmoraLite : public QWidget {
public:
    explicit VelmoraLite(bool webview_available, QWidget* parent = nullptr);
};

// Modal error shown when the web view component is missing.
void mostrar_error_webview(QWidget* parent);

} // namespace velmora
