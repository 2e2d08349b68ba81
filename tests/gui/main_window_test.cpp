// The main window, built for real offscreen, with scripted message boxes.
#include "app/hint_animacion.hpp"
#include "app/log.hpp"
#include "app/prompts_ui.hpp"
#include "app/ui_post.hpp"
#include "app/velmora_lite_window.hpp"
#include "guion_prompts.hpp"
#include "support/test_support.hpp"

#include "app/settings.hpp"
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

using RecordingPrompts = velmora::test::GuionPrompts;

// Runs the event loop until `done` or the time is up.
bool process_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // Polls every 20 ms while running the event loop. The condition is checked once more at the
    // end, so a result that arrives at the deadline still counts.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        QTest::qWait(20);
    return done();
}

// Builds the window with the first option true (the missing-web-view test passes false), an exit
// callback that ignores its status, and the given icon folder.
std::unique_ptr<VelmoraLite> ventana(const fs::path& iconset) {
    return std::make_unique<VelmoraLite>(VelmoraLite::Opciones{true, [](int) {}, iconset});
}

// The ASSERT inside a void helper ends only this helper; the calling test carries on.
void save_png(const QImage& img, const fs::path& p) {
    ASSERT_TRUE(img.save(QString::fromStdString(p.string())));
}

} // namespace

// The error appears during construction: prompts are unset right after it. The exit callback
// receives 1, and the single error text names both install routes.
TEST(MainWindow, MissingWebViewShowsTheErrorAndEndsWithStatusOne) {
    RecordingPrompts p;
    set_prompts(&p);
    int status = -1;
    VelmoraLite w({false, [&](int s) { status = s; }, {}});
    set_prompts(nullptr);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(p.vistos.size(), 1u);
    EXPECT_EQ(p.vistos[0].tipo, "error");
    EXPECT_EQ(p.vistos[0].titulo, QString::fromUtf8("Componente web no instalado"));
    EXPECT_TRUE(p.vistos[0].texto.contains("apt install")) << p.vistos[0].texto.toStdString();
    EXPECT_TRUE(p.vistos[0].texto.contains("WebView2"));
}

// Minimum and maximum size are equal, so the fixed 580x760 cannot change. processEvents lets the
// shown state settle before visibility is checked.
TEST(MainWindow, TitleSizeFoldersAndInitialState) {
    TempDir icons;
    auto w = ventana(icons.path());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Velmora PRO 7.3 | Powered by Velmora Labs"));
    EXPECT_EQ(w->size(), QSize(580, 760));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "not resizable";
    EXPECT_TRUE(fs::is_directory(w->perfil_path));
    EXPECT_TRUE(fs::is_directory(w->templates_path));
    EXPECT_EQ(w->perfil_path.parent_path().filename(), "Velmora_Lite_v7");
    QApplication::processEvents();

    EXPECT_TRUE(w->loading_frame->isVisible());
    EXPECT_EQ(w->loading_progress->maximum(), 0) << "indeterminate";
    EXPECT_FALSE(w->btn_login->isVisible());
    EXPECT_FALSE(w->btn_excel->isEnabled());
    EXPECT_FALSE(w->btn_accion->isEnabled());
    EXPECT_FALSE(w->frame_columnas->isVisible());
    EXPECT_FALSE(w->btn_pausar->isVisible());
    EXPECT_FALSE(w->btn_debug->isVisible());
    EXPECT_FALSE(w->fila_imagen->isVisible());
    EXPECT_FALSE(w->_pos_row_ref->isVisible());
    EXPECT_EQ(w->btn_login->text(), " Vincular WhatsApp (QR)");
    EXPECT_EQ(w->btn_accion->text(), QString::fromUtf8(" INICIAR ENVÍO"));
    EXPECT_EQ(w->status_label->text(), "Estado: Validando Entorno...");
    EXPECT_EQ(w->counter_label->text(), "Enviados esta hora: 0 / 10");
    EXPECT_EQ(w->combo_limite->currentText(), "10- Uso recomendado");
    EXPECT_EQ(w->combo_limite->itemText(2), "30- Alto Riesgo ") << "the trailing space is kept";
    // The device ID is filled in later, so it is polled for; it must be exactly 10 characters
    // after the prefix.
    EXPECT_TRUE(process_until([&] { return w->lbl_device_id->text().startsWith("Device ID: "); }));
    EXPECT_EQ(w->lbl_device_id->text().size(), QString("Device ID: ").size() + 10);
}

// Twenty columns are offered but only the first 16 become buttons. Grouping them by y must give 4
// rows of 4.
TEST(MainWindow, ColumnButtonsSixteenInRowsOfFourAndInsertion) {
    TempDir icons;
    auto w = ventana(icons.path());
    std::vector<std::string> cols;
    for (int i = 1; i <= 20; ++i)
        cols.push_back("Col" + std::to_string(i));
    w->_actualizar_botones_columnas(cols);
    QApplication::processEvents();
    const auto botones = w->frame_columnas->findChildren<QPushButton*>();
    ASSERT_EQ(botones.size(), 16);
    std::map<int, int> por_fila;
    for (auto* b : botones)
        ++por_fila[b->y()];
    EXPECT_EQ(por_fila.size(), 4u);
    for (const auto& [y, n] : por_fila)
        EXPECT_EQ(n, 4) << "row at y=" << y;
    EXPECT_EQ(botones.front()->text(), "(Col1)");
    EXPECT_EQ(botones.back()->text(), "(Col16)");
    EXPECT_EQ(botones.front()->size(), QSize(88, 24));
    EXPECT_TRUE(w->frame_columnas->isVisible());
    EXPECT_EQ(w->frame_columnas->findChildren<QLabel*>().at(0)->text(),
              QString::fromUtf8("📌 Insertar etiqueta en plantilla:"));

    // Position 5 is just after "Hola ", so clicking (Col1) inserts it there: "Hola (Col1),
    // saludos".
    w->text_box->setPlainText("Hola , saludos");
    auto cursor = w->text_box->textCursor();
    cursor.setPosition(5);
    w->text_box->setTextCursor(cursor);
    botones.front()->click();
    EXPECT_EQ(w->text_box->toPlainText(), "Hola (Col1), saludos");

    // An empty list hides the frame and removes every button.
    w->_actualizar_botones_columnas({});
    EXPECT_FALSE(w->frame_columnas->isVisible());
    EXPECT_TRUE(w->frame_columnas->findChildren<QPushButton*>().isEmpty());
}

// Sending is allowed only with a session and at least one source (an Excel path or Google Sheets);
// the six cases cover each source alone and each combined with the session.
TEST(MainWindow, SendButtonRuleFromAnyThread) {
    TempDir icons;
    auto w = ventana(icons.path());
    struct Case {
        bool sesion, excel, sheets, enabled;
    };
    const Case cases[] = {{false, false, false, false}, {true, false, false, false},
                          {false, true, false, false},  {false, false, true, false},
                          {true, true, false, true},    {true, false, true, true}};
    for (const bool from_thread : {false, true}) {
        for (const auto& c : cases) {
            w->sesion_iniciada = c.sesion;
            EstadoAplicacion::FuenteContactos f;
            if (c.excel)
                f.archivo_excel = "/tmp/contactos.xlsx";
            f.is_google_sheets = c.sheets;
            w->set_fuente(f);
            // The button is first set to the opposite state, so the change made by the evaluation
            // can be observed.
            w->btn_accion->setEnabled(!c.enabled);
            // The thread captures by reference and is joined at once. Whether called from the GUI
            // thread or another, the new state is only applied through the event loop.
            if (from_thread)
                std::thread([&] { w->evaluar_habilitacion_envio(); }).join();
            else
                w->evaluar_habilitacion_envio();
            EXPECT_EQ(w->btn_accion->isEnabled(), !c.enabled)
                << "the change waits for the event loop";
            QApplication::processEvents();
            EXPECT_EQ(w->btn_accion->isEnabled(), c.enabled)
                << c.sesion << c.excel << c.sheets << from_thread;
        }
    }
}

// setCurrentIndex does not emit textActivated, so the signal is emitted by hand. Index 2 is "30-
// Alto Riesgo ", which makes 30 the limit.
TEST(MainWindow, LimitSelectionUpdatesTheCounter) {
    TempDir icons;
    auto w = ventana(icons.path());
    w->enviados_esta_hora = 4;
    w->combo_limite->setCurrentIndex(2);
    emit w->combo_limite->textActivated(w->combo_limite->currentText());
    EXPECT_EQ(w->counter_label->text(), "Enviados esta hora: 4 / 30");
    w->combo_limite->setEditText("sin número");
    w->actualizar_texto_contador();
    EXPECT_EQ(w->counter_label->text(), "Enviados esta hora: 4 / 30")
        << "an unreadable limit changes nothing";
}

// The 400x100 local logo is scaled to 200x50, keeping its 4:1 ratio. The broken icon file is
// logged once as a logo failure and once as a window icon failure, and logo.png is used as the
// icon instead.
TEST(MainWindow, LocalLogoKeepsItsRatioAndIconIsSet) {
    TempDir icons;
    QImage wide(400, 100, QImage::Format_ARGB32);
    wide.fill(QColor("#128C7E"));
    save_png(wide, icons.path() / "logo.png");
    std::ofstream(icons.path() / "icon_256x256.png") << "no es un png";
    // Only log lines written after this mark are searched, so earlier tests do not affect the
    // result.
    const std::size_t mark = error_log_size();
    auto w = ventana(icons.path());
    ASSERT_TRUE(process_until([&] { return !w->lbl_logo->pixmap().isNull(); }));
    EXPECT_EQ(w->lbl_logo->pixmap().size(), QSize(200, 50));
    EXPECT_FALSE(w->windowIcon().isNull()) << "logo.png served as the icon after the broken file";
    const auto lines = log_since(mark);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.rfind("Logo local error (icon_256x256.png): ", 0) == 0;
                           }),
              lines.end());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.rfind("Window icon error (icon_256x256.png): ", 0) == 0;
                           }),
              lines.end());
}

// A local HTTP server stands in for the remote logo. Its 64x64 image is shown at 200x100, so the
// ratio is not kept on this path. The request must carry the User-Agent and the url, w and q query
// values checked below.
TEST(MainWindow, RemoteLogoIsShownAt200x100) {
    QImage square(64, 64, QImage::Format_ARGB32);
    square.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    square.save(&buf, "PNG");
    httplib::Server srv;
    std::string ua, query;
    srv.Get("/_next/image", [&](const httplib::Request& req, httplib::Response& res) {
        ua = req.get_header_value("User-Agent");
        query = req.get_param_value("url") + "|" + req.get_param_value("w") + "|" +
                req.get_param_value("q");
        res.set_content(png.toStdString(), "image/png");
    });
    const int port = srv.bind_to_any_port("127.0.0.1");
    std::thread t([&] { srv.listen_after_bind(); });
    settings::set_override(
        "URL_LOGO",
        std::string(("http://127.0.0.1:" + std::to_string(port) + "/_next/image").c_str()));
    TempDir icons;
    auto w = ventana(icons.path());
    EXPECT_TRUE(process_until([&] { return !w->lbl_logo->pixmap().isNull(); }));
    EXPECT_EQ(w->lbl_logo->pixmap().size(), QSize(200, 100));
    EXPECT_EQ(ua, "Mozilla/5.0");
    EXPECT_EQ(query, "/images/logo.png|640|75");
    // The unreachable address set in main is restored before the server stops, so later windows do
    // not fetch from it.
    settings::set_override("URL_LOGO", std::string("http://127.0.0.1:1/_next/image"));
    srv.stop();
    t.join();
}

// With no local files and the remote address unreachable (port 1, set in main), exactly one
// network logo error is logged, even after an extra 100 ms.
TEST(MainWindow, NoLogoAnywhereLogsOnceAndShowsDebugButton) {
    TempDir icons;
    const std::size_t mark = error_log_size();
    auto w = ventana(icons.path());
    auto logo_lines = [&] {
        int n = 0;
        for (const auto& l : log_since(mark))
            n += l.rfind("Logo red error: ", 0) == 0;
        return n;
    };
    ASSERT_TRUE(process_until([&] { return logo_lines() > 0; }));
    QTest::qWait(100);
    EXPECT_EQ(logo_lines(), 1);
    EXPECT_TRUE(w->lbl_logo->pixmap().isNull());
    // The debug button stays hidden until the check is called explicitly.
    EXPECT_FALSE(w->btn_debug->isVisible());
    w->_mostrar_btn_debug_si_hay_errores();
    EXPECT_TRUE(w->btn_debug->isVisible());
}

// The emoji is two code points; left(1) keeps only the first. So the synchronous first tick shows
// that code point followed by the cursor.
TEST(MainWindow, HintTypesFromTheStartAndStopsWithTheWindow) {
    TempDir icons;
    auto w = ventana(icons.path());
    EXPECT_EQ(w->lbl_msg_hint->text(),
              QString::fromUtf8("✍️▌").left(1) + QString::fromUtf8("▌"))
        << "the first tick runs at once and shows one code point";
    ASSERT_TRUE(process_until(
        [&] { return w->lbl_msg_hint->text().startsWith(QString::fromUtf8("✍️  Mens")); }));
    // Clearing _hint_activa must freeze the text: two reads 150 ms apart must match.
    w->_hint_activa = false;
    QTest::qWait(120);
    const QString frozen = w->lbl_msg_hint->text();
    QTest::qWait(150);
    EXPECT_EQ(w->lbl_msg_hint->text(), frozen) << "a cleared flag stops the animation";
    // The animation is restarted and the window destroyed at once, so ticks are still pending when
    // it goes.
    w->_hint_activa = true;
    w->_animar_hint();
    w.reset();
    QTest::qWait(200); // pending ticks of a destroyed window never run
}

// The offscreen platform must be set before QApplication exists. HOME points to a static temporary
// folder, so the data folders land there and stay until _exit. The analytics and logo endpoints
// point to port 1, so no test reaches the network unless it overrides them.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    settings::set_override("GA4_ENDPOINT", std::string("http://127.0.0.1:1/mp/collect"));
    settings::set_override("URL_LOGO", std::string("http://127.0.0.1:1/_next/image"));
    set_log_console_echo(false);
    QApplication app(argc, argv);
    UiPostScope posts;
    ::testing::InitGoogleTest(&argc, argv);
    // _exit skips static destructors and does not flush stdio, so the streams are flushed by hand
    // first.
    const int rc = RUN_ALL_TESTS();
    // End at once, as the application does: detached loaders are not waited for.
    std::fflush(nullptr);
    ::_exit(rc);
}
