/*
 * Runs the web view in a separate webview_proc child and drives it over a loopback socket, one
 * JSON line per command. _start_webview_thread spawns the child with the port, storage path,
 * visibility and URL, and passes the secret in the child's environment. It then waits for the
 * ready line on standard output, starts a drain thread for the child's pipes, connects, and sends
 * an authenticated ping. Only a successful ping sets is_open_. Every later command goes through
 * _send_cmd, which holds lock_ for the whole exchange, so commands run one at a time. proc_mutex_
 * guards the child handle; lock_ guards the connection, receive buffer and stale reply count.
 */
#include "session/native_browser_session.hpp"

#include "app/log.hpp"
#include "app/paths.hpp"
#include "app/settings.hpp"
#include "app/text_util.hpp"
#include "session_scripts.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace pf = velmora::platform;
using namespace std::chrono_literals;
using Json = protocol::Json;

namespace {

constexpr std::size_t STDERR_EXCERPT_CHARS = 500;

std::chrono::milliseconds default_ready_wait() {
    // The setting is in seconds: 2.5 gives 2500 ms, and without the setting the wait is 45 s.
    const double s = settings::get_number(settings::WEBVIEW_READY_WAIT, 45.0);
    return std::chrono::milliseconds(static_cast<long long>(s * 1000.0));
}

// Reads whatever is available on fd right now, without waiting.
void read_available(int fd, std::string& into, std::size_t cap) {
    char buf[4096];
    // Keeps reading past cap so the pipe is emptied, but stores at most cap bytes.
    while (fd >= 0 && pf::wait_readable(fd, 0ms)) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return;
        if (into.size() < cap)
            into.append(buf, static_cast<std::size_t>(std::min<ssize_t>(n, cap - into.size())));
    }
}

} // namespace

NativeBrowserSession::NativeBrowserSession(std::filesystem::path storage_path,
                                           SessionLaunchOptions options)
    : storage_path_(std::move(storage_path)), options_(std::move(options)) {}

NativeBrowserSession::~NativeBrowserSession() {
    close();
}

uint16_t NativeBrowserSession::_find_free_port() {
    return pf::find_free_port();
}

bool NativeBrowserSession::child_exited() {
    std::lock_guard g(proc_mutex_);
    // False when there is no child.
    return proc_ && proc_->exited();
}

int NativeBrowserSession::child_pid() const {
    std::lock_guard g(proc_mutex_);
    return proc_ ? proc_->pid() : -1;
}

bool NativeBrowserSession::is_open() {
    if (!is_open_.load())
        return false;
    // Also notices a child that died since opening and clears the flag.
    if (child_exited()) {
        is_open_.store(false);
        return false;
    }
    return true;
}

void NativeBrowserSession::_start_webview_thread(const std::string& url, bool visible) {
    // A restart begins from a closed state with no leftover input and no owed replies.
    is_open_.store(false);
    {
        std::lock_guard g(lock_);
        recv_buf_.clear();
        stale_replies_ = 0;
    }
    const uint16_t port = _find_free_port();

    std::filesystem::path program = options_.program;
    if (program.empty())
        program = get_app_dir() / "webview_proc";
    std::error_code ec;
    // A missing program leaves the session closed; it is only logged.
    if (!std::filesystem::exists(program, ec)) {
        registrar_log("webview_proc no encontrado en " + program.string());
        return;
    }
    const auto ready_wait =
        options_.ready_wait.count() > 0 ? options_.ready_wait : default_ready_wait();

    // The secret travels in the environment, not in the argument list.
    token_ = pf::random_hex(32);
    pf::SpawnOptions spawn_options;
    spawn_options.argv = {program.string(), std::to_string(port), storage_path_.string(),
                          visible ? "true" : "false", url};
    spawn_options.extra_env = options_.extra_env;
    spawn_options.extra_env[protocol::TOKEN_ENV] = token_;
    auto spawned = pf::spawn(spawn_options);
    if (!spawned.child) {
        registrar_log("No se pudo lanzar webview proc: " + spawned.error);
        return;
    }
    // The descriptors are copied before the child handle moves into proc_.
    const int out_fd = spawned.child->stdout_fd();
    const int err_fd = spawned.child->stderr_fd();
    {
        std::lock_guard g(proc_mutex_);
        proc_ = std::move(spawned.child);
    }

    // Ready wait: the first line of standard output, while the error stream is read so that
    // a talkative child never blocks on a full pipe.
    std::string first_out;
    std::string err_text;
    bool got_line = false;
    const auto deadline = std::chrono::steady_clock::now() + ready_wait;
    bool out_open = true;
    // Polls in slices of at most 500 ms until a line arrives, standard output ends or the deadline
    // passes.
    while (!got_line && out_open) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 500))) < 0)
            continue;
        if (fds[1].revents & (POLLIN | POLLHUP))
            read_available(err_fd, err_text, 64 * 1024);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char c;
            // Reads standard output one byte at a time, so nothing after the first newline is
            // taken from the pipe.
            while (pf::wait_readable(out_fd, 0ms)) {
                const ssize_t n = ::read(out_fd, &c, 1);
                if (n <= 0) {
                    out_open = false;
                    break;
                }
                if (c == '\n') {
                    got_line = true;
                    break;
                }
                first_out.push_back(c);
            }
        }
    }
    // On a missing or wrong first line, whatever the error stream still holds is logged, up to its
    // first 500 code points. The child keeps running with its pipes drained, and the session stays
    // closed.
    if (!got_line || trim(first_out) != protocol::READY_LINE) {
        read_available(err_fd, err_text, 64 * 1024);
        registrar_log("webview_proc no respondió READY. stderr: " +
                      primeros_code_points(err_text, STDERR_EXCERPT_CHARS));
        start_drain();
        return;
    }
    // From here on, only the drain thread reads the child's pipes.
    start_drain();

    pf::Fd conn;
    // Makes up to 10 attempts, each with a 3 s connect timeout and a 400 ms pause after a failure.
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto r = pf::connect_tcp("127.0.0.1", port, 3000ms);
        if (r.fd.valid()) {
            conn = std::move(r.fd);
            break;
        }
        std::this_thread::sleep_for(400ms);
    }
    if (!conn.valid()) {
        registrar_log("No se pudo conectar al socket de webview_proc");
        return;
    }
    {
        std::lock_guard g(lock_);
        conn_ = std::move(conn);
    }
    // The server requires the secret in the connection's first line, so the ping carries it.
    Json ping = {{"cmd", "ping"}, {protocol::AUTH_KEY, token_}};
    const Json reply = _send_cmd(ping, 10s);
    if (reply.value("ok", false) == true)
        is_open_.store(true);
    else
        registrar_log("Ping a webview_proc falló: " + reply.dump());
}

void NativeBrowserSession::start_drain() {
    // Joins any earlier drain thread first, so only one thread reads the pipes.
    stop_drain();
    int out_fd = -1, err_fd = -1;
    {
        std::lock_guard g(proc_mutex_);
        if (!proc_)
            return;
        out_fd = proc_->stdout_fd();
        err_fd = proc_->stderr_fd();
    }
    drain_stop_.store(false);
    // Discards all output. The 200 ms poll timeout bounds how long stop_drain waits, and each
    // stream is dropped from polling at end of file or error.
    drain_thread_ = std::thread([this, out_fd, err_fd] {
        bool out_open = out_fd >= 0, err_open = err_fd >= 0;
        char buf[4096];
        while (!drain_stop_.load() && (out_open || err_open)) {
            pollfd fds[2] = {{out_open ? out_fd : -1, POLLIN, 0},
                             {err_open ? err_fd : -1, POLLIN, 0}};
            if (::poll(fds, 2, 200) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    if (::read(fds[i].fd, buf, sizeof buf) <= 0)
                        (i == 0 ? out_open : err_open) = false;
                }
            }
        }
    });
}

void NativeBrowserSession::stop_drain() {
    drain_stop_.store(true);
    if (drain_thread_.joinable())
        drain_thread_.join();
}

Json NativeBrowserSession::_send_cmd(const Json& request,
                                     std::optional<std::chrono::milliseconds> wait) {
    const std::string cmd = request.value("cmd", std::string());
    // Defaults to 15 s when no wait is given.
    const auto timeout = wait.value_or(15s);
    // Held across both send and receive, so replies cannot interleave between callers.
    std::lock_guard g(lock_);
    auto fail = [&](const std::string& detalle, bool log = true) {
        if (log)
            registrar_log("_send_cmd(" + cmd + ") error: " + detalle);
        return protocol::error_reply(detalle);
    };
    if (!conn_.valid())
        return fail("sin conexión con webview_proc");
    std::string error;
    if (!pf::send_all(conn_, protocol::encode_line(request), &error))
        return fail(error);
    // stale_replies_ counts replies sent for but not yet read. Say request A times out: the count
    // stays 1, and sending B makes it 2. The first line read brings it to 1 and is skipped as A's;
    // the next brings it to 0 and is returned as B's.
    ++stale_replies_; // owed until read below
    // When the receive timeout expires, recv_some fails, and this request's reply stays owed.
    pf::set_recv_timeout(conn_, timeout);
    char chunk[protocol::CHUNK_SIZE];
    for (;;) {
        while (auto line = recv_buf_.next_line()) {
            --stale_replies_;
            if (stale_replies_ > 0)
                continue; // a reply to an earlier request whose caller gave up
            if (line->too_long)
                return fail(protocol::LINE_TOO_LONG);
            auto parsed = protocol::parse_object(line->text);
            if (!parsed.value)
                return fail(parsed.error);
            return *parsed.value;
        }
        const auto r = pf::recv_some(conn_, chunk, sizeof chunk);
        // A closed connection owes nothing more. This failure is deliberately not logged.
        if (r.status == pf::IoStatus::Closed) {
            stale_replies_ = 0;
            return fail("connection closed", /*log=*/false);
        }
        if (r.status != pf::IoStatus::Ok)
            return fail(r.error);
        recv_buf_.append(chunk, r.bytes);
    }
}

bool NativeBrowserSession::navigate(const std::string& url, double timeout) {
    if (!is_open())
        return false;
    const Json reply =
        _send_cmd({{"cmd", "navigate"}, {"url", url}, {"timeout", timeout}},
                  std::chrono::milliseconds(static_cast<long long>((timeout + 5) * 1000)));
    const auto it = reply.find("ok");
    // Only a boolean true counts; a missing or non-boolean ok is treated as failure.
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

Json NativeBrowserSession::js(const std::string& code, double timeout) {
    if (!is_open())
        return nullptr;
    const Json reply =
        _send_cmd({{"cmd", "js"}, {"code", code}, {"timeout", timeout}},
                  std::chrono::milliseconds(static_cast<long long>((timeout + 5) * 1000)));
    // A failed command and a script that returns null both give null.
    if (reply.value("ok", false) != true)
        return nullptr;
    return reply.value("result", Json());
}

std::optional<std::string> NativeBrowserSession::get_qr() {
    if (!is_open())
        return std::nullopt;
    const Json reply = _send_cmd({{"cmd", "get_qr"}}, 20s);
    if (reply.value("ok", false) != true)
        return std::nullopt;
    const auto it = reply.find("result");
    if (it == reply.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

void NativeBrowserSession::simple_command(const char* cmd, const Json& extra) {
    if (!is_open())
        return;
    Json request = {{"cmd", cmd}};
    // Keys in extra overwrite keys of the same name, cmd included.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        request[it.key()] = it.value();
    // The reply is not looked at.
    _send_cmd(request, 5s);
}

void NativeBrowserSession::show() {
    simple_command("show");
}
void NativeBrowserSession::hide() {
    simple_command("hide");
}
void NativeBrowserSession::reveal() {
    simple_command("reveal");
}
void NativeBrowserSession::conceal() {
    simple_command("conceal");
}
void NativeBrowserSession::set_clipboard(const std::string& text) {
    simple_command("set_clipboard", {{"text", text}});
}
void NativeBrowserSession::press_return() {
    simple_command("press_return");
}
void NativeBrowserSession::cmd_paste() {
    simple_command("cmd_paste");
}

bool NativeBrowserSession::paste_image(const std::string& image_path, const std::string& caption) {
    if (!is_open()) {
        registrar_log("paste_image: browser no abierto");
        return false;
    }
    // Allows up to 70 s for the paste command.
    const Json reply =
        _send_cmd({{"cmd", "paste_image"}, {"path", image_path}, {"caption", caption}}, 70s);
    const bool ok = reply.value("ok", false) == true;
    if (!ok) {
        const auto it = reply.find("error");
        const std::string detalle =
            it != reply.end() && it->is_string() && !it->get<std::string>().empty()
                ? it->get<std::string>()
                : "sin detalle";
        registrar_log("paste_image error: " + detalle);
    }
    return ok;
}

std::string NativeBrowserSession::check_session_state() {
    try {
        // Any other value, a failed script or an exception is read as "loading".
        const Json v = js(std::string(scripts::check_session_state_js), 15);
        if (v.is_string()) {
            const auto s = v.get<std::string>();
            if (s == "session" || s == "qr" || s == "loading")
                return s;
        }
    } catch (...) {
    }
    return "loading";
}

bool NativeBrowserSession::has_session() {
    return check_session_state() == "session";
}

bool NativeBrowserSession::intentar_usar_aqui() {
    if (!is_open())
        return false;
    try {
        const Json v = js(std::string(scripts::intentar_usar_aqui_js), 8);
        // True only when the script returns a boolean true within 8 s.
        return v.is_boolean() && v.get<bool>();
    } catch (...) {
        return false;
    }
}

void NativeBrowserSession::close() {
    // Exceptions are swallowed here because the destructor calls close.
    try {
        // Asks the child to close itself before any forced stop.
        if (is_open())
            _send_cmd({{"cmd", "close"}}, 5s);
        is_open_.store(false);
        {
            std::lock_guard g(proc_mutex_);
            // Waits up to 4 s for the child to exit, then terminates it.
            if (proc_ && !proc_->wait_for(4000ms))
                proc_->terminate();
        }
        // Wake a thread blocked in a receive, then take the connection under the lock.
        if (conn_.valid())
            ::shutdown(conn_.get(), SHUT_RDWR);
        {
            // Clearing the connection, buffer and owed count under the lock lets a reopened
            // session start clean.
            std::lock_guard g(lock_);
            conn_.reset();
            recv_buf_.clear();
            stale_replies_ = 0;
        }
        // The drain thread is joined before the child handle, and with it the pipes' owner, is
        // released.
        stop_drain();
        std::lock_guard g(proc_mutex_);
        proc_.reset();
    } catch (...) {
    }
}

} // namespace velmora
