#pragma once
// The command server of the web view process: listens on 127.0.0.1, serves exactly one
// connection (the parent's) one request at a time, then stops for good.
//
// Only the parent may drive the child: the first request of a connection must carry the
// secret that the parent handed over outside the command line (key "auth"). Connections that
// do not prove it are answered "conexión no autorizada", closed, and do not use up the one
// session.
#include "session/protocol.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace velmora {

struct CommandServerOptions {
    uint16_t port = 0;
    std::string token;
    // How long a new connection may take to prove the secret.
    std::chrono::milliseconds auth_deadline{5000};
    // Called once listening (with the bound port) or once binding failed (port 0).
    std::function<void(uint16_t)> on_listening;
    // Called after each reply has been sent (the close command ends the process only then).
    std::function<void(const protocol::Json& request)> after_reply;
};

using CommandHandler = std::function<protocol::Json(const protocol::Json&)>;

// Runs the server loop on the calling thread until the served connection ends or accepting
// fails. Failures are written to `err` as the protocol says; nothing is thrown.
void socket_server(const CommandServerOptions& options, const CommandHandler& handler,
                   std::ostream& err);

// Compares secrets in time independent of where they differ.
bool secrets_equal(const std::string& a, const std::string& b);

} // namespace velmora
