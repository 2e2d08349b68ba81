// The velmora executable: single instance and role choice.
#include "app/startup_env.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<platform::ChildProcess> start_velmora(const fs::path& home,
                                                      std::vector<std::string> extra = {}) {
    platform::SpawnOptions o;
    o.argv = {(bin_dir() / "velmora").string()};
    for (auto& e : extra)
        o.argv.push_back(e);
    o.extra_env = {{"HOME", home.string()}, {"QT_QPA_PLATFORM", "offscreen"}};
    auto r = platform::spawn(o);
    return std::move(r.child);
}

bool instance_port_taken() {
    return platform::connect_tcp("127.0.0.1", PUERTO_INSTANCIA, 500ms).fd.valid();
}

} // namespace

TEST(AppRoles, SecondInstanceExitsSilentlyAndRolesFollowTheWordCount) {
    TempDir home;
    ASSERT_FALSE(instance_port_taken()) << "another instance is running on this machine";
    auto first = start_velmora(home.path());
    ASSERT_TRUE(first);
    for (int i = 0; i < 100 && !instance_port_taken(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(instance_port_taken());

    // A second copy, and the main role chosen through a short --webview-proc line, end at once.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--webview-proc", "1", "/tmp"}}) {
        auto second = start_velmora(home.path(), extra);
        ASSERT_TRUE(second->wait_for(10s));
        EXPECT_EQ(second->exit_status(), 0);
        EXPECT_FALSE(read_line(second->stdout_fd(), 100ms)) << "nothing is printed";
    }
    EXPECT_FALSE(first->exited()) << "the first copy is unaffected";

    // Three words after the switch: the web view role, which refuses its command line.
    auto three = start_velmora(home.path(), {"--webview-proc", "1", "/tmp", "false"});
    const auto usage = read_line(three->stderr_fd(), 10s);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->rfind("Uso: ", 0), 0u) << *usage;
    ASSERT_TRUE(three->wait_for(10s));
    EXPECT_EQ(three->exit_status(), 1);

    // Four words: the web view role runs even while the main instance holds the lock.
    RawChild webview("about:blank", home.path() / "perfil", true, bin_dir() / "velmora");
    EXPECT_TRUE(webview.connected());

    first->terminate();
    EXPECT_FALSE(instance_port_taken());
}
