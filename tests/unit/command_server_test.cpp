/*
 * Tests socket_server by running it on a thread with an echo handler and talking to it over
 * loopback with a newline-framed client. The tests cover reply order across bad lines, over-long
 * lines, and authentication. The first request on a connection must carry the token, strangers are
 * refused or dropped after the auth deadline, and the server stops once the authenticated client
 * leaves. A bind failure is reported on the error stream.
 */
#include "session/command_server.hpp"
#include "session/platform.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using protocol::Json;
namespace pf = velmora::platform;

namespace {

// Runs socket_server on a thread with a handler that echoes the command name.
class ServerRun {
public:
    // on_listening fulfils the promise, and the constructor blocks on fut.get(). The port is
    // therefore known before any Client connects.
    explicit ServerRun(std::chrono::milliseconds auth_deadline = 5000ms) {
        std::promise<uint16_t> bound;
        auto fut = bound.get_future();
        CommandServerOptions o;
        o.token = token;
        o.auth_deadline = auth_deadline;
        o.on_listening = [&bound](uint16_t p) { bound.set_value(p); };
        thread_ = std::thread([this, o] {
            socket_server(
                o,
                [](const Json& r) -> Json {
                    const std::string cmd = r.value("cmd", std::string());
                    if (cmd == "boom")
                        throw std::runtime_error("fallo al ejecutar");
                    if (cmd != "ping" && cmd != "echo")
                        return protocol::error_reply("Comando desconocido: " + cmd);
                    return protocol::ok_result(r.value("x", Json()));
                },
                err_);
            done_ = true;
        });
        port = fut.get();
    }
    // Waits for socket_server to return, which needs the authenticated client to have
    // disconnected.
    ~ServerRun() {
        if (thread_.joinable())
            thread_.join();
    }
    void join() { thread_.join(); }

    std::string token = pf::random_hex(16);
    uint16_t port = 0;
    std::atomic<bool> done_{false};

private:
    std::ostringstream err_;
    std::thread thread_;
};

struct Client {
    pf::Fd fd;
    protocol::LineBuffer buf;
    // Connects with a 2 s timeout. If the connection fails, fd stays invalid.
    explicit Client(uint16_t port) { fd = std::move(pf::connect_tcp("127.0.0.1", port, 2s).fd); }
    void send(const std::string& raw) { pf::send_all(fd, raw, nullptr); }
    std::optional<Json> reply() {
        char chunk[4096];
        // With a 5 s receive timeout, a timeout or a closed connection yields nullopt. The tests
        // use this to see that the server hung up.
        pf::set_recv_timeout(fd, 5s);
        for (;;) {
            if (auto l = buf.next_line())
                return Json::parse(l->text);
            auto r = pf::recv_some(fd, chunk, sizeof chunk);
            if (r.status != pf::IoStatus::Ok)
                return std::nullopt;
            buf.append(chunk, r.bytes);
        }
    }
};

} // namespace

TEST(CommandServer, ServesInOrderAndSurvivesBadLines) {
    ServerRun server;
    Client c(server.port);
    // The first request proves the secret; the rest arrive in one chunk.
    c.send(protocol::encode_line({{"cmd", "ping"}, {"auth", server.token}}));
    EXPECT_EQ(c.reply()->value("ok", false), true);
    c.send("{\"cmd\":\"echo\",\"x\":1}\n{\"cmd\":\"echo\",\"x\":2}\nnot json\n\n[1]\n"
           "{\"cmd\":\"nada\"}\n{\"x\":3}\n{\"cmd\":\"boom\"}\n{\"cmd\":\"echo\",\"x\":\"\\u00f1\"}"
           "\n");
    EXPECT_EQ(c.reply()->at("result"), 1);
    EXPECT_EQ(c.reply()->at("result"), 2);
    for (int i = 0; i < 3; ++i) {
        auto r = c.reply();
        EXPECT_EQ(r->value("ok", true), false);
        EXPECT_FALSE(r->value("error", std::string()).empty());
    }
    EXPECT_EQ(c.reply()->at("error"), "Comando desconocido: nada");
    EXPECT_EQ(c.reply()->at("error"), "Comando desconocido: ");
    // The handler's exception text becomes an error reply, and the connection keeps being served.
    EXPECT_EQ(c.reply()->at("error"), "fallo al ejecutar");
    EXPECT_EQ(c.reply()->at("result"), "ñ");
}

TEST(CommandServer, OverLongLineIsAnsweredAndTheNextServed) {
    ServerRun server;
    Client c(server.port);
    c.send(protocol::encode_line({{"cmd", "ping"}, {"auth", server.token}}));
    ASSERT_TRUE(c.reply());
    // The over-long line is sent from another thread so that the main thread can read replies
    // while that large write is in progress.
    std::thread writer([&] {
        c.send("{\"cmd\":\"echo\",\"x\":\"" + std::string(protocol::MAX_LINE_BYTES + 10, 'a') +
               "\"}\n");
        c.send("{\"cmd\":\"echo\",\"x\":7}\n");
    });
    auto r = c.reply();
    // The whole over-long line is answered with a single LINE_TOO_LONG error, and the line after
    // it is served normally.
    EXPECT_EQ(r->at("error"), protocol::LINE_TOO_LONG);
    EXPECT_EQ(c.reply()->at("result"), 7);
    writer.join();
}

TEST(CommandServer, ForeignConnectionsAreRefusedAndDoNotUseUpTheSession) {
    // A 300 ms auth deadline lets the silent client be dropped during the test.
    ServerRun server(300ms);
    Client idle(server.port); // connects and says nothing
    Client wrong(server.port);
    wrong.send("{\"cmd\":\"ping\",\"auth\":\"nope\"}\n");
    EXPECT_EQ(wrong.reply()->at("error"), protocol::NOT_AUTHORIZED);
    // A wrong token gets NOT_AUTHORIZED, and then the connection is closed.
    EXPECT_FALSE(wrong.reply()) << "the foreign connection is closed";
    Client none(server.port);
    none.send("{\"cmd\":\"ping\"}\n");
    EXPECT_EQ(none.reply()->at("error"), protocol::NOT_AUTHORIZED);

    // The parent is still accepted after three strangers, so refused connections do not use up the
    // single session.
    Client parent(server.port);
    parent.send(protocol::encode_line({{"cmd", "ping"}, {"auth", server.token}}));
    EXPECT_EQ(parent.reply()->value("ok", false), true);
    EXPECT_EQ(idle.reply(), std::nullopt) << "the idle stranger was dropped";

    // Once the parent leaves, nothing more is served, not even to a new connection.
    parent.fd.reset();
    server.join();
    auto late = pf::connect_tcp("127.0.0.1", server.port, 1s);
    EXPECT_FALSE(late.fd.valid());
}

TEST(CommandServer, BindFailureIsReportedOnTheErrorStream) {
    // holder keeps the port bound, so the server's bind fails. socket_server then returns and
    // writes the error message.
    auto holder = pf::listen_loopback(0, 1, false);
    CommandServerOptions o;
    o.port = pf::local_port(holder.fd);
    o.token = "t";
    std::ostringstream err;
    socket_server(
        o, [](const Json&) { return protocol::ok_reply(); }, err);
    EXPECT_EQ(err.str().rfind("Socket bind error: ", 0), 0u) << err.str();
}
