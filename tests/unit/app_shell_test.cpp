/*
 * Unit tests for the application shell: the in-memory log, the per-platform data folder, choosing
 * the process role from argv, settings overridden by environment variables, the TCP connectivity
 * probe and the shipped CA bundle. The log is shared by the whole process, so the log tests count
 * entries from error_log_size() taken beforehand. The settings and connectivity tests set
 * VELMORA_PROBE_* variables and unset them again so later tests see the defaults.
 */
#include "app/log.hpp"
#include "app/paths.hpp"
#include "app/settings.hpp"
#include "app/startup_env.hpp"
#include "session/platform.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

using namespace velmora;

TEST(Log, EntriesAreTimedWholeAndKeepTheOriginalText) {
    // Console echo is turned off so that only the in-memory log is checked.
    set_log_console_echo(false);
    const std::size_t before = error_log_size();
    registrar_log("");
    registrar_log("hola ñandú 🎉");
    const std::string invalid = std::string("bytes \xff\xfe fin");
    registrar_log(invalid);
    const auto log = copiar_error_log();
    ASSERT_EQ(log.size(), before + 3);
    // An entry is "[hh:mm:ss] " plus the message, which is why the later checks use substr(11).
    EXPECT_TRUE(std::regex_match(log[before], std::regex(R"(\[\d\d:\d\d:\d\d\] )")))
        << "an empty message keeps the trailing space: '" << log[before] << "'";
    EXPECT_EQ(log[before + 1].substr(11), "hola ñandú 🎉");
    EXPECT_EQ(log[before + 2].substr(11), invalid) << "ERROR_LOG keeps the message unchanged";
    // The log keeps invalid bytes unchanged. console_safe replaces each invalid byte with U+FFFD,
    // so \xff\xfe becomes two EF BF BD sequences while valid UTF-8 passes through.
    EXPECT_EQ(console_safe(invalid), "bytes \xEF\xBF\xBD\xEF\xBF\xBD fin");
    EXPECT_EQ(console_safe("ñ 🎉"), "ñ 🎉");
}

TEST(Log, ConcurrentWritersNeverTearAnEntry) {
    set_log_console_echo(false);
    const std::size_t before = error_log_size();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                registrar_log("hilo " + std::to_string(t) + " entrada " + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    const auto log = copiar_error_log();
    // Four threads write 500 entries each, 2000 in all. Each entry must match the whole pattern,
    // so text from two writers mixed inside one entry fails.
    ASSERT_EQ(log.size(), before + 2000);
    const std::regex whole(R"(\[\d\d:\d\d:\d\d\] hilo \d entrada \d+)");
    for (std::size_t i = before; i < log.size(); ++i)
        ASSERT_TRUE(std::regex_match(log[i], whole)) << log[i];
}

TEST(Paths, DataFolderPerPlatform) {
    // On Windows the local app data folder is used when given, and the home folder otherwise. The
    // Linux case expects the same Library/Application Support layout as macOS and ignores its
    // third argument.
    EXPECT_EQ(data_folder(Plataforma::Windows, "C:/Users/ana", "C:/Users/ana/AppData/Local"),
              fs::path("C:/Users/ana/AppData/Local") / "Velmora_Lite_v7");
    EXPECT_EQ(data_folder(Plataforma::Windows, "C:/Users/ana", std::nullopt),
              fs::path("C:/Users/ana") / "Velmora_Lite_v7");
    EXPECT_EQ(data_folder(Plataforma::Linux, "/home/ana", "ignored"),
              fs::path("/home/ana/Library/Application Support/Velmora_Lite_v7"));
    EXPECT_EQ(data_folder(Plataforma::MacOS, "/Users/ana", std::nullopt),
              fs::path("/Users/ana/Library/Application Support/Velmora_Lite_v7"));
}

TEST(Roles, WebViewRoleNeedsFiveWordsAndTheExactSwitch) {
    using V = std::vector<std::string>;
    // The web view role needs argv[1] to be exactly "--webview-proc", matched case-sensitively,
    // and at least five words. Four words, upper case, or the switch in another position all give
    // Principal.
    EXPECT_EQ(elegir_rol(V{"velmora"}), Rol::Principal);
    EXPECT_EQ(elegir_rol(V{"velmora", "--webview-proc", "1", "/p"}), Rol::Principal);
    EXPECT_EQ(elegir_rol(V{"velmora", "--webview-proc", "1", "/p", "false"}), Rol::WebView);
    EXPECT_EQ(elegir_rol(V{"velmora", "--webview-proc", "1", "/p", "false", "http://x"}),
              Rol::WebView);
    EXPECT_EQ(elegir_rol(V{"velmora", "--WEBVIEW-PROC", "1", "/p", "false", "http://x"}),
              Rol::Principal);
    EXPECT_EQ(elegir_rol(V{"velmora", "x", "--webview-proc", "1", "/p", "false"}), Rol::Principal);
}

TEST(Settings, EnvironmentOverridesTheDefault) {
    ::unsetenv("VELMORA_PROBE_PORT");
    EXPECT_EQ(settings::get(settings::PROBE_HOST), "1.1.1.1");
    EXPECT_EQ(settings::get(settings::PROBE_PORT), "53");
    ::setenv("VELMORA_PROBE_PORT", "5353", 1);
    EXPECT_EQ(settings::get(settings::PROBE_PORT), "5353");
    EXPECT_DOUBLE_EQ(settings::get_number(settings::PROBE_PORT, 53), 5353);
    ::setenv("VELMORA_PROBE_PORT", "no", 1);
    // get_number falls back to the default passed in when the variable is not numeric, so "no"
    // gives 53.
    EXPECT_DOUBLE_EQ(settings::get_number(settings::PROBE_PORT, 53), 53);
    ::unsetenv("VELMORA_PROBE_PORT");
}

TEST(Connectivity, ProbeSeesAListenerAndNothingElse) {
    // Port 0 lets the system choose a free port. After the listener closes, the same port must
    // refuse connections.
    auto listener = platform::listen_loopback(0, 1, false);
    const auto port = platform::local_port(listener.fd);
    EXPECT_TRUE(check_internet_conexion("127.0.0.1", port, std::chrono::milliseconds(2000)));
    listener.fd.reset();
    EXPECT_FALSE(check_internet_conexion("127.0.0.1", port, std::chrono::milliseconds(2000)));
    // "not-an-ip" fails within 100 ms because the host is used as a literal address.
    EXPECT_FALSE(check_internet_conexion("not-an-ip", 53, std::chrono::milliseconds(100)))
        << "no name lookup is involved";
    ::setenv("VELMORA_PROBE_HOST", "127.0.0.1", 1);
    ::setenv("VELMORA_PROBE_PORT", std::to_string(port).c_str(), 1);
    // The no-argument probe reads its host and port from the environment. Pointed at the closed
    // port, it returns false.
    EXPECT_FALSE(check_internet_conexion());
    ::unsetenv("VELMORA_PROBE_HOST");
    ::unsetenv("VELMORA_PROBE_PORT");
}

TEST(TrustStore, ShippedBundleIsACertificateBundle) {
    // The build ships the bundle in bin/resources, where locate_ca_bundle looks for it.
    const auto bundle = fs::path(VELMORA_BIN_DIR) / "resources" / "cacert.pem";
    ASSERT_TRUE(fs::exists(bundle));
    std::ifstream in(bundle);
    std::string first;
    std::getline(in, first);
    // rfind with position 0 tests that the first line starts with the PEM certificate header.
    EXPECT_EQ(first.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
}
