// Web view process figures: spawn to READY, ping round trip, resident memory. Each figure is
// printed beside its anchor (a bare loopback echo for the round trip, the guide's ~0.3 s page
// load for READY).
#include "session/platform.hpp"
#include "session/protocol.hpp"
#include "sim_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using namespace velmora;
namespace pf = velmora::platform;
using protocol::Json;

namespace {

// Nearest rank by rounding index p·(n−1): for 2,000 samples, p = 0.99 gives 1979.51, truncated to
// 1979; for 5 samples the median is index 2. The min keeps the index in range.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// VmRSS is given in kB; stol skips the spaces after the colon and stops at the unit. If the
// process is gone or the line is missing, the result is 0.
long rss_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Breadth-first: `out` grows while it is walked, and each entry rescans /proc for processes whose
// parent is that entry. Names such as "self" parse to 0 and are skipped.
std::vector<int> descendants(int root) {
    std::vector<int> out{root};
    for (std::size_t k = 0; k < out.size(); ++k) {
        DIR* d = opendir("/proc");
        while (dirent* e = readdir(d)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0)
                continue;
            std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
            std::string s;
            std::getline(st, s);
            // The command name in parentheses can itself hold spaces or ')', so parsing starts
            // after the last ')'; skipping two characters lands on the state field, and the parent
            // pid follows it.
            const auto close = s.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(s.substr(close + 2));
            char state;
            int ppid;
            rest >> state >> ppid;
            if (ppid == out[k])
                out.push_back(pid);
        }
        closedir(d);
    }
    return out;
}

// Reads one byte at a time until a newline, end of file, a read error or the deadline, polling in
// 100 ms slices so the deadline is rechecked. On timeout or end of file it returns whatever
// partial line it has, without a newline.
std::string read_line(int fd, milliseconds timeout) {
    std::string line;
    const auto deadline = steady_clock::now() + timeout;
    char c;
    while (steady_clock::now() < deadline) {
        if (!pf::wait_readable(fd, milliseconds(100)))
            continue;
        if (::read(fd, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line += c;
        } else {
            break;
        }
    }
    return line;
}

// `buf` keeps any bytes received past one line for the next exchange on the same connection.
struct Child {
    std::unique_ptr<pf::ChildProcess> proc;
    pf::Fd conn;
    protocol::LineBuffer buf;
    double ready_ms = 0;
};

// Sends one encoded request, then returns the first complete line, receiving more only when the
// buffer has none; a failed receive returns an empty Json, and leftover bytes stay in `buf`.
Json exchange(Child& c, const Json& req) {
    pf::send_all(c.conn, protocol::encode_line(req), nullptr);
    char chunk[4096];
    for (;;) {
        if (auto l = c.buf.next_line())
            return Json::parse(l->text);
        auto r = pf::recv_some(c.conn, chunk, sizeof chunk);
        if (r.status != pf::IoStatus::Ok)
            return Json();
        c.buf.append(chunk, r.bytes);
    }
}

// The port and token are chosen here and handed to the child, the port through argv and the token
// through the environment. `ready_ms` runs from spawn to the READY line on stdout; without READY,
// the Child comes back with no connection.
Child launch(const std::string& exe, const std::string& url, const std::string& profile) {
    Child c;
    const auto port = pf::find_free_port();
    const std::string token = pf::random_hex(16);
    pf::SpawnOptions o;
    o.argv = {exe, std::to_string(port), profile, "false", url};
    o.extra_env[protocol::TOKEN_ENV] = token;
    const auto t0 = steady_clock::now();
    c.proc = pf::spawn(o).child;
    const std::string ready = read_line(c.proc->stdout_fd(), seconds(60));
    c.ready_ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    if (ready != "READY") {
        std::fprintf(stderr, "no READY: '%s'\n", ready.c_str());
        return c;
    }
    c.conn = std::move(pf::connect_tcp("127.0.0.1", port, seconds(3)).fd);
    // This first request carries the token, and the reply must have ok set to true.
    const Json pong = exchange(c, {{"cmd", "ping"}, {protocol::AUTH_KEY, token}});
    if (pong.value("ok", false) != true)
        std::fprintf(stderr, "ping failed: %s\n", pong.dump().c_str());
    return c;
}

} // namespace

int main(int argc, char** argv) {
    const std::string exe = argc > 1 ? argv[1] : "build/bin/webview_proc";
    wa_sim::WaSim sim;
    sim.start();
    char tmpl[] = "/tmp/velmora-bench-XXXXXX";
    const std::string profile = ::mkdtemp(tmpl);

    // Spawn to READY, five launches.
    std::vector<double> ready;
    // The five launches share one profile directory, and each is closed and waited for before the
    // next starts, so no two runs use the profile at once.
    for (int i = 0; i < 5; ++i) {
        Child c = launch(exe, sim.base_url(), profile);
        ready.push_back(c.ready_ms);
        exchange(c, {{"cmd", "close"}});
        c.proc->wait_for(seconds(10));
    }

    Child c = launch(exe, sim.base_url(), profile);
    std::vector<double> rtt;
    for (int i = 0; i < 2000; ++i) {
        const auto t0 = steady_clock::now();
        exchange(c, {{"cmd", "ping"}});
        rtt.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    }
    std::vector<double> js_rtt;
    for (int i = 0; i < 300; ++i) {
        const auto t0 = steady_clock::now();
        exchange(c, {{"cmd", "js"}, {"code", "document.title"}});
        js_rtt.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    }
    std::this_thread::sleep_for(milliseconds(500));
    // `own` is the web view process alone; `total` adds every descendant found under /proc.
    const long own = rss_kib(c.proc->pid());
    long total = 0;
    for (int pid : descendants(c.proc->pid()))
        total += rss_kib(pid);

    // Anchor: the same line exchange against a bare loopback echo thread.
    auto listener = pf::listen_loopback(0, 1, false);
    const auto port = pf::local_port(listener.fd);
    std::thread echo([&] {
        pf::Fd s(::accept(listener.fd.get(), nullptr, nullptr));
        char buf[4096];
        for (;;) {
            auto r = pf::recv_some(s, buf, sizeof buf);
            if (r.status != pf::IoStatus::Ok)
                return;
            pf::send_all(s, "{\"ok\":true}\n", nullptr);
        }
    });
    // `e` has no process; exchange touches only the connection and buffer, so the anchor is timed
    // through the same code path.
    Child e;
    e.conn = std::move(pf::connect_tcp("127.0.0.1", port, seconds(1)).fd);
    std::vector<double> floor;
    for (int i = 0; i < 2000; ++i) {
        const auto t0 = steady_clock::now();
        exchange(e, {{"cmd", "ping"}});
        floor.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    }
    // Closing the client makes the echo thread's receive fail, so it returns and the join can
    // finish.
    e.conn.reset();
    echo.join();
    exchange(c, {{"cmd", "close"}});
    c.proc->wait_for(seconds(10));

    std::printf("%-34s %14s %14s\n", "figure", "webview_proc", "anchor");
    std::printf("%-34s %11.0f us %11.0f us  (bare loopback echo)\n", "ping round trip, median",
                percentile(rtt, 0.5), percentile(floor, 0.5));
    std::printf("%-34s %11.0f us %11.0f us  (bare loopback echo)\n", "ping round trip, p99",
                percentile(rtt, 0.99), percentile(floor, 0.99));
    std::printf("%-34s %11.0f us %14s\n", "js document.title, median", percentile(js_rtt, 0.5),
                "-");
    // The READY anchor is the fixed 300 ms figure, not a measurement.
    std::printf("%-34s %11.0f ms %11.0f ms  (page load, guide)\n", "spawn to READY, median",
                percentile(ready, 0.5), 300.0);
    std::printf("%-34s %11.1f MiB %10s\n", "resident memory, webview_proc", own / 1024.0, "-");
    std::printf("%-34s %11.1f MiB %10s\n", "resident memory, with engine procs", total / 1024.0,
                "-");
    std::error_code ec;
    std::filesystem::remove_all(profile, ec);
    return 0;
}
