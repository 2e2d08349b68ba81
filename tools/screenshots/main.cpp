// Renders the application's windows to PNG files, offscreen: screenshots OUT_DIR
#include "app/log.hpp"
#include "app/ui_post.hpp"
#include "app/velmora_lite_window.hpp"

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
    if (argc != 2)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString home = QDir(out).filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    ::setenv("HOME", home.toLocal8Bit().constData(), 1);
    ::setenv("VELMORA_GA4_ENDPOINT", "http://127.0.0.1:1/mp/collect", 0);
    ::setenv("VELMORA_URL_LOGO", "http://127.0.0.1:1/_next/image", 0);
    velmora::set_log_console_echo(false);

    QApplication app(argc, argv);
    velmora::UiPostScope posts;
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());

    velmora::VelmoraLite w({true, [](int) {}, {}});
    QTest::qWait(1500); // logo, device identifier and a few hint ticks
    w.grab().save(QDir(out).filePath(QStringLiteral("main_window.png")));

    w._actualizar_botones_columnas({"Nombre", "Telefono", "Empresa", "Fecha", "Hora", "Monto"});
    w.loading_frame->hide();
    w.btn_excel->setEnabled(true);
    w.lbl_contactos->setText(QString::fromUtf8("📋 6 contactos cargados"));
    w.text_box->setPlainText(
        QString::fromUtf8("Hola (Nombre), te escribimos de (Empresa). ¡Gracias!"));
    QTest::qWait(300);
    w.grab().save(QDir(out).filePath(QStringLiteral("main_window_columns.png")));
    return 0;
}
