// Renders the application's windows to PNG files, offscreen: screenshots OUT_DIR
#include "app/log.hpp"
#include "app/ui_post.hpp"
#include "app/velmora_lite_window.hpp"
#include "contacts/origen_contactos_ui.hpp"
#include "records/historial.hpp"
#include "records/historial_dialog.hpp"
#include "records/plantillas.hpp"
#include "records/plantillas_dialog.hpp"
#include "sending/duplicados_dialog.hpp"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <cstdlib>

int main(int argc, char** argv) {
    // Exits with 2, before touching the environment or creating any folder, unless exactly one
    // argument is given.
    if (argc != 2)
        return 2;
    // Qt picks its platform plugin when the QApplication is constructed, so this must come first;
    // offscreen lets windows render and be grabbed without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString home = QDir(out).filePath(QStringLiteral("home"));
    QDir(home).removeRecursively(); // each run starts from an empty data folder
    // HOME is pointed at this emptied folder before any application object exists, so code reading
    // HOME from here on sees it; the two service variables are set only when not already present.
    QDir().mkpath(home);
    ::setenv("HOME", home.toLocal8Bit().constData(), 1);
    ::setenv("VELMORA_GA4_ENDPOINT", "http://127.0.0.1:1/mp/collect", 0);
    ::setenv("VELMORA_URL_LOGO", "http://127.0.0.1:1/_next/image", 0);
    velmora::set_log_console_echo(false);

    QApplication app(argc, argv);
    velmora::UiPostScope posts;
    // Fusion with its standard palette keeps the captures independent of the host's desktop theme.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());

    velmora::VelmoraLite w({true, [](int) {}, {}});
    QTest::qWait(1500); // logo, device identifier and a few hint ticks
    w.grab().save(QDir(out).filePath(QStringLiteral("main_window.png")));

    // Puts the main window into a state with six columns and a message that uses two of them,
    // without loading a real file, for the second capture.
    w._actualizar_botones_columnas({"Nombre", "Telefono", "Empresa", "Fecha", "Hora", "Monto"});
    w.loading_frame->hide();
    w.btn_excel->setEnabled(true);
    w.lbl_contactos->setText(QString::fromUtf8("📋 6 contactos cargados"));
    w.text_box->setPlainText(
        QString::fromUtf8("Hola (Nombre), te escribimos de (Empresa). ¡Gracias!"));
    QTest::qWait(300);
    w.grab().save(QDir(out).filePath(QStringLiteral("main_window_columns.png")));

    // Gives each dialog 150 ms to lay out and paint, saves it, then closes it.
    auto guardar = [&](QWidget* d, const char* nombre) {
        QTest::qWait(150);
        d->grab().save(QDir(out).filePath(QString::fromUtf8(nombre)));
        d->close();
    };
    guardar(velmora::dialogo_seleccion_origen(w), "dialog_origen.png");
    // History with two runs, its detail, and the template manager with two templates.
    velmora::registrar_envio(w.history_file, "Evento_20261215_093000", "18095551234",
                             "Hola Ana, tu cita es mañana 🎉");
    velmora::registrar_envio(w.history_file, "Evento_20261215_093000", "13055550100",
                             "Hola Luis, tu cita es mañana 🎉");
    velmora::registrar_envio(w.history_file, "Evento_20261215_110500", "18295550123",
                             "Recordatorio de pago");
    // Grabbed by hand and left open because it is the parent of the detail dialog below; it is
    // closed only after that capture.
    auto* historial = velmora::abrir_historial(w);
    QTest::qWait(150);
    historial->grab().save(QDir(out).filePath(QStringLiteral("dialog_historial.png")));
    // Picks the event that received two sends above.
    auto registros = (*velmora::leer_historial(w.history_file))["Evento_20261215_093000"];
    guardar(velmora::ver_detalle_evento("Evento_20261215_093000", registros, historial),
            "dialog_detalle.png");
    historial->close();
    velmora::guardar_plantilla(w.templates_path, "Saludo",
                               {"Hola (Nombre)", std::nullopt, "arriba"});
    velmora::guardar_plantilla(w.templates_path, "Cobro",
                               {"(Nombre), tu saldo es (Monto)", std::nullopt, "arriba"});
    guardar(velmora::abrir_gestor_plantillas(w), "dialog_plantillas.png");
    auto respuesta = std::make_shared<velmora::RespuestaDuplicados>();
    guardar(velmora::_mostrar_dialogo(&w, respuesta), "dialog_duplicados.png");
    return 0;
}
