// NativeBrowserSession against the real web view process and the simulator, and against tiny
// fake children for the launch failures.
#include "app/log.hpp"
#include "session/native_browser_session.hpp"
#include "support/sim_fixture.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;
using protocol::Json;

namespace {

// Signal 0 only checks for the process. A non-zero return is read as gone, and a pid of 0 or less
// never counts as gone.
bool process_gone(int pid) {
    return pid > 0 && ::kill(pid, 0) != 0;
}

// Writes a `/bin/sh` script and marks it executable with mode 0755, so it can stand in as the
// child program.
fs::path write_fake_child(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
}

class SessionClient : public SimSuite {
protected:
    void SetUp() override {
        SimSuite::SetUp();
        set_log_console_echo(false);
    }

    // Each test's fixture has its own `TempDir`, so the profile folder is fresh per test.
    std::unique_ptr<NativeBrowserSession> open(const std::string& url) {
        auto s = std::make_unique<NativeBrowserSession>(dir_.path() / "perfil");
        s->_start_webview_thread(url);
        return s;
    }

    TempDir dir_;
};

} // namespace

TEST_F(SessionClient, SessionStateTable) {
    sim_->set_state({{"screen", "blank"}});
    auto s = open(sim_->base_url());
    ASSERT_TRUE(s->is_open());
    struct Case {
        const char* title;
        const char* html;
        const char* state;
    };
    const Case cases[] = {
        {"WhatsApp Web", "<canvas width=264 height=264></canvas>", "qr"},
        {"WhatsApp Web", "<canvas></canvas><div id='pane-side'></div>", "session"},
        {"Otra cosa", "<canvas></canvas>", "loading"},
        {"WhatsApp", "<div data-testid='startup'></div><div aria-label='Scan the QR code'></div>",
         "loading"},
        {"WhatsApp", "<div aria-label='QR'></div>", "qr"},
        {"WhatsApp", "<div data-ref='1@x'></div>", "qr"},
        {"WhatsApp", "<div data-testid='chat-list'></div>", "session"},
        {"", "", "loading"},
    };
    for (const auto& c : cases) {
        // The trailing "; 1" makes the script's value a plain number, whatever the assignments
        // return.
        s->js(std::string("document.title = ") + Json(c.title).dump() +
              "; document.body.innerHTML = " + Json(c.html).dump() + "; 1");
        EXPECT_EQ(s->check_session_state(), c.state) << c.html;
    }
    // The simulator's own screens.
    for (const auto& [screen, state] :
         {std::pair{"qr", "qr"}, {"session", "session"}, {"loading", "loading"}}) {
        sim_->set_state({{"screen", screen}});
        ASSERT_TRUE(s->navigate(sim_->base_url()));
        EXPECT_EQ(s->check_session_state(), state) << screen;
        EXPECT_EQ(s->has_session(), std::string(state) == "session");
    }
}

// The label matches after trimming and ignoring case, in Spanish or English. A longer or shorter
// phrase is never clicked. A click is awaited for up to 50 × 20 ms = 1 s before counting simulator
// events.
TEST_F(SessionClient, UsarAquiClicksOnlyTheExactPhrase) {
    sim_->set_state({{"screen", "conflict"}});
    auto s = open(sim_->base_url());
    ASSERT_TRUE(s->is_open());
    const std::pair<const char*, bool> cases[] = {
        {"Usar aquí", true},        {"  USAR AQUÍ  ", true}, {"USE HERE", true},
        {"Usar aquí ahora", false}, {"Usar", false},
    };
    for (const auto& [label, clicked] : cases) {
        sim_->reset();
        sim_->set_state({{"screen", "conflict"}, {"conflict_label", label}});
        ASSERT_TRUE(s->navigate(sim_->base_url()));
        EXPECT_EQ(s->intentar_usar_aqui(), clicked) << label;
        for (int i = 0; i < 50 && clicked && sim_->events().empty(); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(sim_->events().size(), clicked ? 1u : 0u) << label;
    }
    sim_->set_state({{"screen", "session"}});
    ASSERT_TRUE(s->navigate(sim_->base_url()));
    EXPECT_FALSE(s->intentar_usar_aqui());
}

// The page busy-waits 1.5 s while the client gives up after 300 ms. The late "tarde" reply must
// not be handed to either of the next two calls, which get their own values.
TEST_F(SessionClient, LateReplyIsNeverTakenForTheNextOne) {
    sim_->set_state({{"screen", "blank"}});
    auto s = open(sim_->base_url());
    ASSERT_TRUE(s->is_open());
    const std::size_t mark = error_log_size();
    const Json gave_up =
        s->_send_cmd({{"cmd", "js"},
                      {"code", "var t = Date.now(); while (Date.now() - t < 1500) {} 'tarde'"},
                      {"timeout", 10}},
                     300ms);
    EXPECT_EQ(gave_up.value("ok", true), false);
    EXPECT_EQ(log_since(mark).at(0).rfind("_send_cmd(js) error: ", 0), 0u);
    EXPECT_EQ(s->js("'segundo'"), "segundo");
    EXPECT_EQ(s->js("'tercero'"), "tercero");
}

// `paste_image` fails with the disabled message logged. After `SIGKILL` the session is polled for
// up to 100 × 20 ms = 2 s. From then on every call returns its empty answer without logging, and
// `close` may run twice.
TEST_F(SessionClient, KilledChildPasteImageAndClose) {
    sim_->set_state({{"screen", "session"}});
    auto s = open(sim_->base_url());
    ASSERT_TRUE(s->is_open());
    std::size_t mark = error_log_size();
    EXPECT_FALSE(s->paste_image("/tmp/x.png", "hola"));
    EXPECT_EQ(log_since(mark), std::vector<std::string>{
                                   "paste_image error: paste_image deshabilitado temporalmente"});
    EXPECT_TRUE(s->js("null").is_null());

    const int pid = s->child_pid();
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && s->is_open(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(s->is_open());
    mark = error_log_size();
    EXPECT_EQ(s->check_session_state(), "loading");
    EXPECT_FALSE(s->navigate(sim_->base_url()));
    EXPECT_TRUE(s->js("1").is_null());
    EXPECT_FALSE(s->get_qr());
    EXPECT_TRUE(log_since(mark).empty()) << "no traffic, no log line";
    s->close();
    s->close();
    EXPECT_TRUE(process_gone(pid));
}

// After `close` the child is reaped, so `kill(pid, 0)` fails. A repeated close and a later
// navigate are harmless.
TEST_F(SessionClient, CloseEndsTheChildAndMayBeRepeated) {
    auto s = open(sim_->base_url());
    ASSERT_TRUE(s->is_open());
    const int pid = s->child_pid();
    s->close();
    EXPECT_FALSE(s->is_open());
    EXPECT_TRUE(process_gone(pid)) << "closed and reaped: no zombie";
    s->close();
    EXPECT_FALSE(s->navigate(sim_->base_url()));
}

// Each fake child sleeps 30 s, so the start must give up after `ready_wait` rather than wait for
// it to exit. "otra_linea" shows that READY arriving after another first line is not accepted.
TEST_F(SessionClient, LaunchFailuresAreLoggedInTheSpecWords) {
    struct Case {
        const char* name;
        const char* body;
        const char* log_prefix;
        const char* stderr_part;
    };
    const std::string long_err(600, 'e');
    const Case cases[] = {
        {"otra_linea", "echo 'cargando...'; echo READY; exec sleep 30",
         "webview_proc no respondió READY. stderr: ", ""},
        {"nunca_listo", "echo 'motor roto' >&2; exec sleep 30",
         "webview_proc no respondió READY. stderr: ", "motor roto"},
    };
    for (const auto& c : cases) {
        SessionLaunchOptions o;
        o.program = write_fake_child(dir_.path(), c.name, c.body);
        o.ready_wait = 1500ms;
        NativeBrowserSession s(dir_.path() / "perfil", o);
        const std::size_t mark = error_log_size();
        const auto t0 = std::chrono::steady_clock::now();
        s._start_webview_thread("http://127.0.0.1:1/");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s)
            << "does not wait for the child to exit";
        EXPECT_FALSE(s.is_open());
        const auto lines = log_since(mark);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].rfind(c.log_prefix, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.stderr_part), std::string::npos) << lines[0];
        const int pid = s.child_pid();
        s.close();
        s.close();
        EXPECT_TRUE(process_gone(pid)) << c.name;
    }

    // At most 500 characters of the child's error output.
    SessionLaunchOptions o;
    o.program =
        write_fake_child(dir_.path(), "charlatan", "printf '" + long_err + "' >&2; exec sleep 30");
    o.ready_wait = 1000ms;
    NativeBrowserSession s(dir_.path() / "perfil", o);
    const std::size_t mark = error_log_size();
    s._start_webview_thread("http://127.0.0.1:1/");
    const auto lines = log_since(mark);
    ASSERT_EQ(lines.size(), 1u);
    // The child's 600 characters of stderr are cut to 500 in the log line.
    EXPECT_EQ(lines[0], "webview_proc no respondió READY. stderr: " + std::string(500, 'e'));

    // A missing program.
    SessionLaunchOptions missing;
    missing.program = dir_.path() / "no_existe";
    NativeBrowserSession m(dir_.path() / "perfil", missing);
    const std::size_t mark2 = error_log_size();
    m._start_webview_thread("http://127.0.0.1:1/");
    // A program that does not exist logs only its path, and `close` is still allowed afterwards.
    EXPECT_EQ(log_since(mark2), std::vector<std::string>{"webview_proc no encontrado en " +
                                                         missing.program.string()});
    m.close();
}
