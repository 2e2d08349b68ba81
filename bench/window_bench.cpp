// Main window figures, offscreen: time from process start to the window's first paint, and
// the process's resident memory then. Anchor: a bare Qt window in the same kind of process.
//   bench_window            runs both children and prints the table
//   bench_window --child velmora|bare   (internal)
#include "app/log.hpp"
#include "app/ui_post.hpp"
#include "app/velmora_lite_window.hpp"
#include "session/platform.hpp"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Same VmRSS read as in the other benches, for this process.
long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

class FirstPaint : public QObject {
public:
    // Reacts to the first paint only. The report is posted with a zero delay so it runs after the
    // paint has been handled, and its "painted <KiB>" line is what run parses. Returning false
    // lets the widget paint as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %ld\n", rss_kib());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool done_ = false;
};

int child(const std::string& mode, int argc, char** argv) {
    // The offscreen platform must be set before QApplication is built, since the platform is
    // picked when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    velmora::set_log_console_echo(false);
    QApplication app(argc, argv);
    velmora::UiPostScope posts;
    QApplication::setStyle(QStringLiteral("Fusion"));
    FirstPaint filter;
    std::unique_ptr<QWidget> w;
    // The bare anchor is a plain QWidget at 580×760, shown explicitly. The main-window branch
    // shows no window here and only requests a repaint.
    if (mode == "bare") {
        w = std::make_unique<QWidget>();
        w->installEventFilter(&filter);
        w->resize(580, 760);
        w->show();
    } else {
        auto* v = new velmora::VelmoraLite({true, [](int) {}, {}});
        v->installEventFilter(&filter);
        v->update();
        w.reset(v);
    }
    // exec returns once the filter's quit runs.
    app.exec();
    std::fflush(stdout);
    ::_exit(0); // background loaders are not waited for
}

struct Figure {
    double ms;
    long rss;
};

// Re-runs this executable in child mode and reads its stdout up to the first newline or end of
// file. The time is taken as soon as that line arrives, so it spans process start to the first
// paint's report.
Figure run(const std::string& self, const std::string& mode) {
    velmora::platform::SpawnOptions o;
    o.argv = {self, "--child", mode};
    o.pipe_stderr = false;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = velmora::platform::spawn(o);
    std::string line;
    char c;
    while (::read(r.child->stdout_fd(), &c, 1) == 1 && c != '\n')
        line += c;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.child->wait_for(std::chrono::seconds(10));
    long rss = 0;
    // If the line lacks the "painted" prefix, rss stays 0.
    std::sscanf(line.c_str(), "painted %ld", &rss);
    return {ms, rss};
}

// For the five runs, index 2 of the sorted copy is the median.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Child mode is dispatched before any of the parent's environment setup.
    if (argc == 3 && std::string(argv[1]) == "--child")
        return child(argv[2], argc, argv);
    // Children inherit a fresh empty HOME and two URLs on loopback port 1, so every run starts
    // from the same empty state.
    char tmpl[] = "/tmp/velmora-bench-home-XXXXXX";
    ::setenv("HOME", ::mkdtemp(tmpl), 1);
    ::setenv("VELMORA_GA4_ENDPOINT", "http://127.0.0.1:1/mp/collect", 1);
    ::setenv("VELMORA_URL_LOGO", "http://127.0.0.1:1/_next/image", 1);
    // /proc/self/exe gives this binary's path, so each child runs the same executable.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<double> app_ms, bare_ms;
    long app_rss = 0, bare_rss = 0;
    // App and bare runs alternate. Times are reported as medians, while the memory figures are
    // overwritten and show the last pair.
    for (int i = 0; i < 5; ++i) {
        const auto a = run(self, "velmora");
        const auto b = run(self, "bare");
        app_ms.push_back(a.ms);
        bare_ms.push_back(b.ms);
        app_rss = a.rss;
        bare_rss = b.rss;
    }
    std::printf("%-36s %14s %14s\n", "figure (offscreen)", "main window", "bare QWidget");
    std::printf("%-36s %11.0f ms %11.0f ms\n", "process start to first paint, median",
                median(app_ms), median(bare_ms));
    std::printf("%-36s %10.1f MiB %10.1f MiB\n", "resident memory at first paint", app_rss / 1024.0,
                bare_rss / 1024.0);
    return 0;
}
