// Device identifier, HTTP client and GA4 events.
#include "app/log.hpp"
#include "services/analytics.hpp"
#include "services/device_id.hpp"
#include "services/http_client.hpp"
#include "sim_server.hpp"
#include "support/test_support.hpp"

#include "app/settings.hpp"
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

using namespace velmora;
using velmora::test::log_since;
using namespace std::chrono_literals;

namespace {

// A system whose commands answer from a table.
ConsultasSistema sistema(ConsultasSistema::Plataforma p,
                         std::map<std::string, ConsultasSistema::Salida> answers) {
    // Builds a ConsultasSistema for the given platform. Its command runner answers from the map
    // and returns exit status 127 with no output for any other command, and its node number is
    // fixed.
    ConsultasSistema s;
    s.plataforma = p;
    s.ejecutar = [answers](const std::string& cmd) {
        const auto it = answers.find(cmd);
        if (it == answers.end())
            return ConsultasSistema::Salida{127, "", ""};
        return it->second;
    };
    s.nodo = [] { return uint64_t{123456789012345}; };
    return s;
}

// Otra is the non-Windows path, used below for both the system_profiler cases and the case without
// it.
constexpr auto MAC = ConsultasSistema::Plataforma::Otra;
constexpr auto WIN = ConsultasSistema::Plataforma::Windows;
// The decimal text of the fixed node number, as it appears inside the expected raw strings.
const std::string NODO = "123456789012345";

} // namespace

TEST(DeviceId, RawTextRulesPerPlatform) {
    set_log_console_echo(false);
    const std::string sp = "system_profiler SPHardwareDataType";
    struct Case {
        const char* name;
        ConsultasSistema sys;
        std::string raw;
        bool logs;
    };
    // Non-Windows raw text is the serial and the hardware UUID joined by a dash, and a missing
    // line leaves its side empty. The node number is appended when the result is under 15
    // characters: C02ABCDE-12-45 has 14, so the node follows. Windows joins the first value line
    // of each of the three commands. A failing command, or output without a value line, falls back
    // to the node alone and logs.
    const Case cases[] = {
        {"mac, 15 characters: nothing appended",
         sistema(MAC,
                 {{sp, {0, "  Serial Number (system): C02ABCDEF\n  Hardware UUID: 12-45\n", ""}}}),
         "C02ABCDEF-12-45", false},
        {"mac, 14 characters: node appended",
         sistema(MAC, {{sp, {0, "Serial Number (system): C02ABCDE\nHardware UUID: 12-45\n", ""}}}),
         "C02ABCDE-12-45" + NODO, false},
        {"mac, no serial line",
         sistema(MAC, {{sp, {0, "Hardware UUID: 0A1B2C3D-4E5F-6789-ABCD-EF0123456789\n", ""}}}),
         "-0A1B2C3D-4E5F-6789-ABCD-EF0123456789", false},
        {"mac, neither line", sistema(MAC, {{sp, {0, "Model Name: MacBook\n", ""}}}), "-" + NODO,
         false},
        {"linux, no system_profiler", sistema(MAC, {}), NODO, true},
        {"windows, three values",
         sistema(WIN, {{"wmic cpu get processorid", {0, "ProcessorId\r\nBFEBFBFF000906EA\r\n", ""}},
                       {"wmic baseboard get serialnumber", {0, "SerialNumber\r\nPF1ABCDE\r\n", ""}},
                       {"wmic diskdrive get serialnumber",
                        {0, "SerialNumber\r\nS3Z1NB0K\r\nOTRO\r\n", ""}}}),
         "BFEBFBFF000906EA-PF1ABCDE-S3Z1NB0K", false},
        {"windows, a single line falls back to the node",
         sistema(WIN, {{"wmic cpu get processorid", {0, "ProcessorId", ""}},
                       {"wmic baseboard get serialnumber", {0, "SerialNumber\nX\n", ""}},
                       {"wmic diskdrive get serialnumber", {0, "SerialNumber\nY\n", ""}}}),
         NODO, true},
    };
    for (const auto& c : cases) {
        const std::size_t mark = error_log_size();
        // The identifier must equal huella_corta of the expected raw text, with ten uppercase hex
        // characters.
        const std::string id = get_device_id(c.sys);
        EXPECT_EQ(id, huella_corta(c.raw)) << c.name;
        EXPECT_EQ(id.size(), 10u);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        const auto lines = log_since(mark);
        // Only the fallback cases log, once each, with the HWID error prefix.
        ASSERT_EQ(lines.size(), c.logs ? 1u : 0u) << c.name;
        if (c.logs) {
            EXPECT_EQ(lines[0].rfind("HWID error: ", 0), 0u) << lines[0];
        }
    }
}

// The test expects system_profiler to be missing, so each call falls back to the node number and
// logs, giving two lines for two calls.
TEST(DeviceId, OnThisMachineItIsStableAndLogsOneLinePerCall) {
    set_log_console_echo(false);
    const std::size_t mark = error_log_size();
    const std::string a = get_device_id();
    const std::string b = get_device_id();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, huella_corta(std::to_string(numero_de_nodo())));
    const auto lines = log_since(mark);
    ASSERT_EQ(lines.size(), 2u);
    // The logged text reports the failed command and its exit status 127.
    EXPECT_EQ(lines[0], "HWID error: Command 'system_profiler SPHardwareDataType' returned "
                        "non-zero exit status 127.");
}

TEST(HttpClient, GetPostStreamRedirectAndFailures) {
    httplib::Server srv;
    srv.Get("/eco", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("ua=" + req.get_header_value("User-Agent"), "text/plain; charset=utf-8");
    });
    srv.Get("/mover",
            [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/eco"); });
    srv.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    srv.Post("/json", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 500;
        res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    srv.Get("/grande", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(300000, 'z'), "application/octet-stream");
    });
    srv.Get("/lento", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(3s);
        res.set_content("tarde", "text/plain");
    });
    // Binding to any free port avoids clashes. The listener runs on its own thread until stop is
    // called.
    const int port = srv.bind_to_any_port("127.0.0.1");
    std::thread t([&] { srv.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    http::Options o;
    o.headers = {{"User-Agent", "Mozilla/5.0"}};
    // Headers set in the options reach the server, which echoes the User-Agent back.
    auto r = http::get(base + "/eco", o);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.response->status, 200);
    EXPECT_EQ(r.response->body, "ua=Mozilla/5.0");
    // The header lookup uses lowercase while the server sends Content-Type, so matching ignores
    // case.
    EXPECT_EQ(r.response->header("content-type"), "text/plain; charset=utf-8");

    // By default a redirect is not followed, and its 302 status is returned.
    EXPECT_EQ(http::get(base + "/mover").response->status, 302);
    http::Options follow;
    follow.follow_redirects = true;
    // These options carry no User-Agent, so the echo is empty. effective_url reports where the
    // redirect ended.
    r = http::get(base + "/mover", follow);
    EXPECT_EQ(r.response->body, "ua=");
    EXPECT_EQ(r.response->effective_url, base + "/eco");

    // Form values are percent-encoded as UTF-8, with a space sent as %20 rather than a plus sign.
    r = http::post_form(base + "/form", {{"mensaje", "hola ñ&="}, {"v", "7.3"}});
    EXPECT_EQ(r.response->body,
              "application/x-www-form-urlencoded|mensaje=hola%20%C3%B1%26%3D&v=7.3");
    // ok() reports that a reply arrived, not the HTTP status.
    r = http::post_json(base + "/json", "{\"a\":1}");
    ASSERT_TRUE(r.ok()) << "an error status is still an answer";
    EXPECT_EQ(r.response->status, 500);
    EXPECT_EQ(r.response->body, "application/json|{\"a\":1}");

    std::size_t got = 0;
    r = http::get_stream(base + "/grande", [&](const char*, std::size_t n) {
        got += n;
        return true;
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(got, 300000u);
    // A sink that returns false aborts the download, and the result is a failure.
    r = http::get_stream(base + "/grande", [&](const char*, std::size_t) { return false; });
    EXPECT_FALSE(r.ok()) << "the sink may stop the download";

    http::Options quick;
    quick.timeout = 500ms;
    // The handler sleeps 3 s, longer than the 500 ms timeout. The search leaves out the first
    // letter so either capitalisation matches.
    r = http::get(base + "/lento", quick);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("imeout"), std::string::npos) << r.error;

    // After stop, the port no longer accepts connections, so the request fails with a connection
    // error.
    srv.stop();
    t.join();
    r = http::get(base + "/eco");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("onnect"), std::string::npos) << r.error;
    // An https request to a closed local port must also fail.
    r = http::get("https://127.0.0.1:1/");
    EXPECT_FALSE(r.ok());
}

TEST(Analytics, BodyAsReceivedErrorsLoggedStatusIgnored) {
    set_log_console_echo(false);
    wa_sim::WaSim sim;
    ASSERT_NE(sim.start(), 0);
    // The overrides point GA4 at the local simulator and set the measurement id and secret, which
    // the simulator records with each post. They are cleared at the end.
    settings::set_override("GA4_ENDPOINT", std::string((sim.base_url() + "mp/collect").c_str()));
    settings::set_override("GA4_MEASUREMENT_ID", std::string("G-PRUEBA"));
    settings::set_override("GA4_API_SECRET", std::string("s3cr&to"));
    // Polls every 20 ms, up to 250 times, until n posts have arrived.
    auto wait_for = [&](std::size_t n) {
        for (int i = 0; i < 250 && sim.ga4().size() < n; ++i)
            std::this_thread::sleep_for(20ms);
        return sim.ga4().size() >= n;
    };
    std::size_t mark = error_log_size();
    enviar_evento_ga4("app_open",
                      {{"version", std::string("7.3")}, {"edition", std::string("lite_native")}},
                      "CID1");
    ASSERT_TRUE(wait_for(1));
    enviar_evento_ga4("envio_completado",
                      {{"total", int64_t{12}}, {"edition", std::string("lite_native")}}, "CID1");
    ASSERT_TRUE(wait_for(2)); // posts run on their own threads: keep the order known
    // From here on the simulator answers 500.
    sim.set_state({{"ga4_status", 500}});
    enviar_evento_ga4("vacio", {}, "CID1");
    ASSERT_TRUE(wait_for(3));
    const auto got = sim.ga4();
    EXPECT_EQ(got[0]["measurement_id"], "G-PRUEBA");
    EXPECT_EQ(got[0]["api_secret"], "s3cr&to");
    EXPECT_EQ(got[0]["content_type"], "application/json");
    // The body holds client_id and one event whose params keep insertion order, serialised
    // compactly.
    EXPECT_EQ(
        got[0]["body"].dump(),
        R"({"client_id":"CID1","events":[{"name":"app_open","params":{"version":"7.3","edition":"lite_native"}}]})");
    EXPECT_EQ(got[1]["body"]["events"][0]["params"]["total"], 12);
    // An empty parameter map is sent as an empty object.
    EXPECT_EQ(got[2]["body"]["events"][0]["params"].dump(), "{}");
    // Leaves time for a log line to appear, so its absence shows that a 500 answer is not logged.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(log_since(mark).empty()) << "a 500 answer is not logged";

    // Unreachable: the caller returns at once, one line follows.
    sim.stop();
    mark = error_log_size();
    const auto t0 = std::chrono::steady_clock::now();
    enviar_evento_ga4("app_open", {}, "CID1");
    // Even with the endpoint down, the call returns within 100 ms because the post runs on its own
    // thread.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
    // Waits up to about six seconds for the failure line.
    for (int i = 0; i < 300 && log_since(mark).empty(); ++i)
        std::this_thread::sleep_for(20ms);
    const auto lines = log_since(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("GA4 error: ", 0), 0u);
    EXPECT_EQ(lines[0].find("s3cr"), std::string::npos) << "the secret never reaches the log";
    // Clearing the overrides brings back the normal settings for later tests.
    settings::set_override("GA4_ENDPOINT", std::nullopt);
    settings::set_override("GA4_MEASUREMENT_ID", std::nullopt);
    settings::set_override("GA4_API_SECRET", std::nullopt);
}
