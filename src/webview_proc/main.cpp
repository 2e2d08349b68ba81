// The web view process: hosts WhatsApp Web in one window and answers the command protocol
// for the main process. Usage: webview_proc <port> <storage_path> <visible> <url>
#include "session/command_server.hpp"
#include "webview_proc/webview_host.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The engine's helper process must be present for the web view to work at all.
bool engine_available() {
    QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (helper.isEmpty())
        helper = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                 QStringLiteral("/QtWebEngineProcess");
    return QFileInfo(helper).isExecutable();
}

bool parse_port(const std::string& text, int& port) {
    try {
        std::size_t used = 0;
        const long v = std::stol(text, &used);
        if (used != text.size() || v < 0 || v > 65535)
            return false;
        port = static_cast<int>(v);
        return true;
    } catch (...) {
        return false;
    }
}

bool equals_true(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "true";
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--check")
        return engine_available() ? 0 : 1;
    if (argc < 5) {
        std::cerr << "Uso: " << argv[0] << " <port> <storage_path> <visible:true|false> <url>\n";
        return 1;
    }
    if (!engine_available()) {
        std::cerr << "El componente web (Qt WebEngine) no está instalado.\n";
        return 1;
    }
    int port = 0;
    if (!parse_port(argv[1], port)) {
        std::cerr << "Puerto no válido: " << argv[1] << "\n";
        return 1;
    }

    // Standard output carries the ready line and nothing else: keep a private copy of it for
    // that line and send everything else written there (by us or the engine) to the error
    // stream.
    const int ready_fd = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    // The secret that proves the parent; not passed on to the engine's own processes.
    std::string token;
    if (const char* t = std::getenv(velmora::protocol::TOKEN_ENV))
        token = t;
    ::unsetenv(velmora::protocol::TOKEN_ENV);
    if (token.empty())
        std::cerr << "Sin secreto de conexión: no se aceptarán comandos.\n";

    // The engine refuses to start its sandbox as root; only then is it turned off.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    velmora::webview::HostOptions options;
    options.storage_path = argv[2];
    options.visible = equals_true(argv[3]);
    options.url = argv[4];
    options.ready_fd = ready_fd;

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    auto* host = new velmora::webview::WebviewHost(options);

    // The server starts before the window; it never keeps the process alive.
    velmora::CommandServerOptions server_options;
    server_options.port = static_cast<uint16_t>(port);
    server_options.token = token;
    server_options.after_reply = [](const velmora::protocol::Json& request) {
        if (request.value("cmd", std::string()) == "close")
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    };
    std::thread([server_options, host] {
        velmora::socket_server(
            server_options,
            [host](const velmora::protocol::Json& r) { return host->handle_command(r); },
            std::cerr);
    }).detach();

    host->create_window();
    app.exec();
    // Orderly shutdown lets the engine write the profile (login, local storage) to disk.
    delete host;
    return 0;
}
