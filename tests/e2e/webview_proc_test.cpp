// The real web view process (Qt WebEngine, offscreen) against the WhatsApp Web simulator.
#include "support/sim_fixture.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;
using protocol::Json;

namespace {

// Each test launches the real child process with the simulator's base URL and profile_ as its
// storage folder, so the page it loads is always the simulated one.
class WebviewProc : public SimSuite {
protected:
    // Sends one "js" request carrying the code and a timeout in seconds (10 unless given) and
    // returns the whole reply, so callers read "ok", "result" or "error" themselves.
    Json js(RawChild& c, const std::string& code, double timeout = 10) {
        return c.request({{"cmd", "js"}, {"code", code}, {"timeout", timeout}});
    }

    // gtest builds a new fixture for every test, so each test starts from its own empty profile
    // folder; the persistence test reuses it across two processes within one test.
    TempDir profile_;
};

} // namespace

// Text outside the Basic Multilingual Plane (the emoji and the musical symbol) must survive the
// round trip. Numbers and booleans must keep their JSON types, so 21 comes back as a number and
// not as "21".
TEST_F(WebviewProc, TextAndValuesCrossUnchangedOnACspPage) {
    RawChild c(sim_->base_url(), profile_.path());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(js(c, "'ñandú 🎉 ' + document.title + ' 𝄞'").at("result"), "ñandú 🎉 WhatsApp 𝄞");
    EXPECT_EQ(js(c, "var n = 20; n + 1").at("result"), 21);
    EXPECT_EQ(js(c, "1 === 1").at("result"), true);
    // All three spellings of "nothing" count as success and come back as JSON null, not as an
    // error or an empty string.
    for (const char* nothing : {"null", "undefined", "void 0"}) {
        const Json r = js(c, nothing);
        EXPECT_EQ(r.value("ok", false), true) << nothing;
        EXPECT_TRUE(r.at("result").is_null()) << nothing;
    }
    // A thrown exception becomes ok false with "Name: message" text; a syntax error fails the same
    // way.
    const Json err = js(c, "throw new TypeError('mal')");
    EXPECT_EQ(err.value("ok", true), false);
    EXPECT_EQ(err.value("error", std::string()), "TypeError: mal");
    EXPECT_EQ(js(c, "this is not javascript(").value("ok", true), false);

    // The page's own world cannot run inline script (its policy forbids it); ours still runs.
    js(c, "var s = document.createElement('script'); s.textContent = "
          "\"document.body.setAttribute('data-inline','ran')\"; document.body.appendChild(s); 1");
    // The page's script-src policy blocks the appended element, so the attribute is never set and
    // this read gives null; that the read runs at all shows injected code is not bound by the
    // page's policy.
    EXPECT_TRUE(js(c, "document.body.getAttribute('data-inline')").at("result").is_null());
}

// Each case is a simulator state and whether get_qr must return a base64 PNG (true) or null
// (false); both outcomes reply ok true.
TEST_F(WebviewProc, GetQrExportsTheCanvasOrNull) {
    struct Case {
        Json state;
        bool png;
    };
    const Case cases[] = {
        {{{"screen", "qr"}, {"qr_variant", "data-ref"}}, true},
        {{{"screen", "qr"}, {"qr_variant", "testid"}}, true},
        {{{"screen", "qr"}, {"qr_variant", "small-ref"}}, true},   // no size test in containers
        {{{"screen", "qr"}, {"qr_variant", "small-free"}}, false}, // 40x40 outside: too small
        {{{"screen", "session"}}, false},
    };
    RawChild c(sim_->base_url(), profile_.path());
    ASSERT_TRUE(c.connected());
    for (const auto& k : cases) {
        // The state is changed before navigating, so the reload renders the new screen.
        sim_->set_state(k.state);
        ASSERT_EQ(c.request({{"cmd", "navigate"}, {"url", sim_->base_url()}}).value("ok", false),
                  true);
        const Json r = c.request({{"cmd", "get_qr"}});
        EXPECT_EQ(r.value("ok", false), true) << k.state.dump();
        if (k.png) {
            ASSERT_TRUE(r.at("result").is_string()) << k.state.dump();
            // The decoded bytes must start with the PNG file signature.
            EXPECT_EQ(base64_decode(r.at("result").get<std::string>()).substr(0, 4), "\x89PNG");
        } else {
            EXPECT_TRUE(r.at("result").is_null()) << k.state.dump();
        }
    }
}

// The hang route never answers in time, so the 1 s navigation timeout must fire well before the 10
// s bound; the plain navigation afterwards shows the stuck load did not wedge the view.
TEST_F(WebviewProc, NavigationAndScriptTimeOuts) {
    RawChild c(sim_->base_url(), profile_.path());
    ASSERT_TRUE(c.connected());
    const auto t0 = std::chrono::steady_clock::now();
    const Json nav =
        c.request({{"cmd", "navigate"}, {"url", sim_->base_url() + "hang?s=20"}, {"timeout", 1}});
    EXPECT_EQ(nav.value("error", std::string()), "navigation timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_EQ(c.request({{"cmd", "navigate"}, {"url", sim_->base_url()}, {"timeout", 10}})
                  .value("ok", false),
              true);

    // The busy loop runs 2500 ms against a 0.5 s limit, so the reply must be the timeout error and
    // not the string.
    const Json slow = js(c, "var t = Date.now(); while (Date.now() - t < 2500) {} 'tarde'", 0.5);
    EXPECT_EQ(slow.value("error", std::string()), "JS timeout");
    EXPECT_EQ(js(c, "'después'").at("result"), "después") << "the engine serves scripts again";
}

// Protocol edge cases against the real child rather than a fake.
TEST_F(WebviewProc, ProtocolEdgesOnTheRealProcess) {
    RawChild c(sim_->base_url(), profile_.path());
    ASSERT_TRUE(c.connected());
    // Two requests in one chunk, answered in order.
    c.send_raw(protocol::encode_line({{"cmd", "js"}, {"code", "'uno'"}}) +
               protocol::encode_line({{"cmd", "js"}, {"code", "'dos'"}}));
    // Both lines came in a single write and each still gets its own reply, in order.
    EXPECT_EQ(c.next_reply()->at("result"), "uno");
    EXPECT_EQ(c.next_reply()->at("result"), "dos");
    // A reply far larger than one chunk is reassembled.
    EXPECT_EQ(js(c, "'x'.repeat(100000)").at("result").get<std::string>().size(), 100000u);
    // Bad lines get ok false and the connection keeps serving.
    c.send_raw("esto no es json\n\n{\"cmd\":\"volar\"}\n{\"sin\":\"cmd\"}\n");
    // The four raw lines each get one reply. The non-JSON line and the empty line both fail.
    // {"cmd":"volar"} names an unknown command. An object without "cmd" is reported as an unknown
    // command with an empty name.
    EXPECT_EQ(c.next_reply()->value("ok", true), false);
    EXPECT_EQ(c.next_reply()->value("ok", true), false);
    EXPECT_EQ(c.next_reply()->at("error"), "Comando desconocido: volar");
    EXPECT_EQ(c.next_reply()->at("error"), "Comando desconocido: ");
    // navigate without a url and a non-numeric timeout are both refused rather than given
    // defaults.
    EXPECT_EQ(c.request({{"cmd", "navigate"}}).value("ok", true), false);
    EXPECT_EQ(c.request({{"cmd", "js"}, {"code", "1"}, {"timeout", "diez"}}).value("ok", true),
              false);
    EXPECT_EQ(c.request({{"cmd", "paste_image"}, {"path", "/x.png"}}).at("error"),
              "paste_image deshabilitado temporalmente");
    // These commands succeed with no arguments at all.
    for (const char* cmd :
         {"show", "hide", "reveal", "conceal", "set_clipboard", "press_return", "cmd_paste"})
        EXPECT_EQ(c.request({{"cmd", cmd}}).value("ok", false), true) << cmd;
    EXPECT_EQ(js(c, "'sigue'").at("result"), "sigue");
}

// connect=false starts the child without connecting, which leaves its port open to the stranger
// first.
TEST_F(WebviewProc, OnlyTheParentMayDriveTheChild) {
    RawChild c(sim_->base_url(), profile_.path(), /*connect=*/false);
    ASSERT_TRUE(c.ready());
    auto stranger = platform::connect_tcp("127.0.0.1", c.port(), 2s);
    ASSERT_TRUE(stranger.fd.valid());
    platform::send_all(stranger.fd, "{\"cmd\":\"js\",\"code\":\"document.title\"}\n", nullptr);
    const auto refused = read_line(stranger.fd.get(), 5s);
    ASSERT_TRUE(refused);
    // An unauthenticated request is answered with the NOT_AUTHORIZED error instead of being run.
    EXPECT_EQ(Json::parse(*refused).at("error"), protocol::NOT_AUTHORIZED);
    ASSERT_TRUE(c.connect_and_auth()) << "the refused stranger did not use up the session";
    EXPECT_EQ(js(c, "document.title").at("result"), "WhatsApp");
}

// The inner scope ends the first process before the second one opens the same profile folder.
TEST_F(WebviewProc, ReadyOnceCloseEndsTheProcessAndTheProfilePersists) {
    {
        RawChild c(sim_->base_url(), profile_.path());
        ASSERT_TRUE(c.connected());
        js(c, "localStorage.setItem('sesion', 'vinculada'); 1");
        for (int i = 0; i < 2; ++i)
            c.request({{"cmd", "navigate"}, {"url", sim_->base_url()}});
        // Navigations after start-up must not print a second ready line on stdout; 300 ms of
        // silence is taken as proof.
        EXPECT_FALSE(read_line(c.child().stdout_fd(), 300ms)) << "no second ready line";
        EXPECT_EQ(c.request({{"cmd", "close"}}).value("ok", false), true);
        ASSERT_TRUE(c.child().wait_for(15s));
        EXPECT_EQ(c.child().exit_status(), 0);
    }
    // The login lives in the storage folder, so a new process on it still has it.
    RawChild again(sim_->base_url(), profile_.path());
    ASSERT_TRUE(again.connected());
    EXPECT_EQ(js(again, "localStorage.getItem('sesion')").at("result"), "vinculada");
}

// With three arguments instead of four, the program prints the usage line on stderr, naming its
// own argv[0], and exits with status 1.
TEST(WebviewProcArgs, TooFewArgumentsGiveTheUsageLine) {
    platform::SpawnOptions o;
    o.argv = {(bin_dir() / "webview_proc").string(), "1", "/tmp", "false"};
    auto r = platform::spawn(o);
    ASSERT_TRUE(r.child);
    const auto line = read_line(r.child->stderr_fd(), 10s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "Uso: " + o.argv[0] + " <port> <storage_path> <visible:true|false> <url>");
    ASSERT_TRUE(r.child->wait_for(10s));
    EXPECT_EQ(r.child->exit_status(), 1);
}
