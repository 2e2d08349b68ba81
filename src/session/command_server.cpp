/*
 * Implements the child's command server on one thread, so requests never overlap. socket_server
 * accepts loopback connections into a small pending list. Each pending connection must prove the
 * shared secret with its first line before a deadline. The first one that does becomes the only
 * session: the listener and the other pending connections are closed. serve then answers its lines
 * in order through answer_line, which parses each line, dispatches it to the handler and sends the
 * reply.
 */
#include "session/command_server.hpp"

#include "session/platform.hpp"

#include <cerrno>
#include <list>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace velmora {

using protocol::Json;
namespace pf = velmora::platform;

// Returns at once when the lengths differ. Equal-length inputs are compared over every byte,
// OR-ing the XOR of each pair, so the time does not depend on where the first mismatch is.
bool secrets_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace {

bool send_reply(const pf::Fd& fd, const Json& reply) {
    return pf::send_all(fd, protocol::encode_line(reply), nullptr);
}

// Parses, dispatches and answers one line; false when the reply could not be sent.
bool answer_line(const pf::Fd& conn, const protocol::LineBuffer::Line& line,
                 const CommandHandler& handler, const CommandServerOptions& options) {
    Json reply;
    Json request;
    // An over-long or unparsable line still gets an error reply, and request stays null.
    if (line.too_long) {
        reply = protocol::error_reply(protocol::LINE_TOO_LONG);
    } else if (auto parsed = protocol::parse_object(line.text); !parsed.value) {
        reply = protocol::error_reply(parsed.error);
    } else {
        request = std::move(*parsed.value);
        // The secret is removed before dispatch, so the handler never sees it.
        request.erase(protocol::AUTH_KEY);
        try {
            reply = handler(request);
        } catch (const std::exception& e) {
            reply = protocol::error_reply(e.what());
        } catch (...) {
            reply = protocol::error_reply("error desconocido");
        }
    }
    if (!send_reply(conn, reply))
        return false;
    // Runs only after the reply has been sent, and only for requests that parsed.
    if (options.after_reply && request.is_object())
        options.after_reply(request);
    return true;
}

// Serves the authenticated connection until end of stream or an I/O failure.
void serve(pf::Fd conn, protocol::LineBuffer buffer, const CommandHandler& handler,
           const CommandServerOptions& options) {
    char chunk[protocol::CHUNK_SIZE];
    for (;;) {
        // Lines already buffered, such as those that arrived with the authenticating line, are
        // answered before more is read.
        while (auto line = buffer.next_line()) {
            if (!answer_line(conn, *line, handler, options))
                return;
        }
        const auto r = pf::recv_some(conn, chunk, sizeof chunk);
        // End of stream and errors alike end the session.
        if (r.status != pf::IoStatus::Ok)
            return;
        buffer.append(chunk, r.bytes);
    }
}

// A connection that has not yet proven the secret, with its partial input and the time by which it
// must prove it.
struct Pending {
    pf::Fd fd;
    protocol::LineBuffer buffer;
    std::chrono::steady_clock::time_point deadline;
};

// Whether the first line of a pending connection proves the secret.
bool proves_secret(const protocol::LineBuffer::Line& line, const std::string& token) {
    // An empty token rejects every connection.
    if (line.too_long || token.empty())
        return false;
    auto parsed = protocol::parse_object(line.text);
    if (!parsed.value)
        return false;
    const auto it = parsed.value->find(protocol::AUTH_KEY);
    return it != parsed.value->end() && it->is_string() &&
           secrets_equal(it->get<std::string>(), token);
}

} // namespace

void socket_server(const CommandServerOptions& options, const CommandHandler& handler,
                   std::ostream& err) {
    // Backlog of 1 on loopback. A bind failure reports port 0 through on_listening, so a waiting
    // caller is not left hanging.
    auto listening = pf::listen_loopback(options.port, 1, /*reuse_address=*/true);
    if (!listening.fd.valid()) {
        err << "Socket bind error: " << listening.error << "\n" << std::flush;
        if (options.on_listening)
            options.on_listening(0);
        return;
    }
    if (options.on_listening)
        options.on_listening(pf::local_port(listening.fd));

    constexpr std::size_t max_pending = 8;
    std::list<Pending> pending;
    char chunk[protocol::CHUNK_SIZE];
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Expired connections are told they are not authorized and are closed when erased.
        for (auto it = pending.begin(); it != pending.end();) {
            if (now >= it->deadline) {
                send_reply(it->fd, protocol::error_reply(protocol::NOT_AUTHORIZED));
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<pollfd> fds;
        fds.push_back({listening.fd.get(), POLLIN, 0});
        for (auto& p : pending)
            fds.push_back({p.fd.get(), POLLIN, 0});
        // The 250 ms poll timeout lets expired deadlines be noticed even when no socket has
        // activity.
        const int rc = ::poll(fds.data(), fds.size(), 250);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            err << "Socket accept error: " << pf::last_error_text() << "\n" << std::flush;
            return;
        }
        if (fds[0].revents & POLLIN) {
            pf::Fd conn(::accept4(listening.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!conn.valid()) {
                err << "Socket accept error: " << pf::last_error_text() << "\n" << std::flush;
                return;
            }
            // Once 8 connections are still unproven, each new one is refused at once instead of
            // queued.
            if (pending.size() >= max_pending) {
                send_reply(conn, protocol::error_reply(protocol::NOT_AUTHORIZED));
            } else {
                pending.push_back({std::move(conn), protocol::LineBuffer(),
                                   std::chrono::steady_clock::now() + options.auth_deadline});
            }
        }
        std::size_t index = 1;
        for (auto it = pending.begin(); it != pending.end(); ++index) {
            if (!(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) {
                ++it;
                continue;
            }
            const auto r = pf::recv_some(it->fd, chunk, sizeof chunk);
            if (r.status != pf::IoStatus::Ok) {
                it = pending.erase(it);
                continue;
            }
            it->buffer.append(chunk, r.bytes);
            // Waits for a complete first line before judging the secret.
            if (!it->buffer.has_line()) {
                ++it;
                continue;
            }
            auto first = it->buffer.next_line();
            if (!proves_secret(*first, options.token)) {
                send_reply(it->fd, protocol::error_reply(protocol::NOT_AUTHORIZED));
                it = pending.erase(it);
                continue;
            }
            // The parent's connection: stop listening for others and serve it alone.
            pf::Fd conn = std::move(it->fd);
            protocol::LineBuffer buffer = std::move(it->buffer);
            // Clearing the other pending connections and closing the listener make this the one
            // session. No further connection can be accepted after this point.
            pending.clear();
            listening.fd.reset();
            // The first line is dispatched like any other; answer_line strips its secret.
            if (answer_line(conn, *first, handler, options))
                serve(std::move(conn), std::move(buffer), handler, options);
            // Returns when the session ends, so the server never listens again.
            return;
        }
    }
}

} // namespace velmora
