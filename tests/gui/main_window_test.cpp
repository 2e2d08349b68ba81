// The main window, built for real offscreen, with scripted message boxes.
#include "app/prompts_ui.hpp"
#include "app/velmora_lite_window.hpp"

#include <QApplication>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct RecordingPrompts : Prompts {
    struct Shown {
        QString kind, title, text;
    };
    std::vector<Shown> shown;
    void error(QWidget*, const QString& t, const QString& x) override {
        shown.push_back({"error", t, x});
    }
    void warning(QWidget*, const QString& t, const QString& x) override {
        shown.push_back({"warning", t, x});
    }
    void info(QWidget*, const QString& t, const QString& x) override {
        shown.push_back({"info", t, x});
    }
    bool ask(QWidget*, const QString& t, const QString& x) override {
        shown.push_back({"ask", t, x});
        return true;
    }
};

} // namespace

TEST(MainWindow, MissingWebViewShowsTheErrorAndEndsWithStatusOne) {
    RecordingPrompts p;
    set_prompts(&p);
    int status = -1;
    VelmoraLite w(false, [&](int s) { status = s; });
    set_prompts(nullptr);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].kind, "error");
    EXPECT_EQ(p.shown[0].title, QString::fromUtf8("Componente web no instalado"));
    EXPECT_TRUE(p.shown[0].text.contains("apt install")) << p.shown[0].text.toStdString();
    EXPECT_TRUE(p.shown[0].text.contains("WebView2"));
}

TEST(MainWindow, TitleAndFixedSize) {
    int status = -1;
    VelmoraLite w(true, [&](int s) { status = s; });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Velmora PRO 7.3 | Powered by Velmora Labs"));
    EXPECT_EQ(w.size(), QSize(580, 760));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "not resizable";
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
