// POSIX implementation of platform.hpp (Linux and macOS).
#include "session/platform.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Implements the platform calls with POSIX system calls: loopback TCP sockets, owned descriptors,
// child processes spawned with piped output, and random hex text. Fd is the single owner of every
// descriptor made here, so each early return closes half-made sockets and pipe ends through its
// destructor. connect_tcp hands back a blocking socket whose receives set_recv_timeout can bound,
// and recv_some reports that bound as TimedOut. A ChildProcess keeps its exit status once reaped;
// exited, exit_status, wait_for, terminate and kill_now all go through the one reap step, so a pid
// is reaped at most once.
extern char** environ;

namespace velmora::platform {

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o)
        reset(o.release());
    return *this;
}

// Hands the descriptor to the caller without closing it and leaves this object empty (-1), so its
// destructor then does nothing.
int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes any held descriptor before taking the new one; called with no argument it just closes and
// empties.
void Fd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

// Reads errno, so it must run before any other call that could change it.
std::string last_error_text() {
    return std::strerror(errno);
}

namespace {

// Address and port in network byte order; port 0 lets bind choose a free port.
sockaddr_in loopback_address(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

} // namespace

// On failure only the error text is set and fd stays empty. SOCK_CLOEXEC keeps the socket out of
// spawned children.
ListenResult listen_loopback(uint16_t port, int backlog, bool reuse_address) {
    ListenResult r;
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        r.error = last_error_text();
        return r;
    }
    // Lets a port still in TIME_WAIT be bound again; a failure of this option is not reported.
    if (reuse_address) {
        int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    const sockaddr_in addr = loopback_address(port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), backlog) != 0) {
        r.error = last_error_text();
        return r;
    }
    r.fd = std::move(fd);
    return r;
}

uint16_t local_port(const Fd& fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

// The socket closes on return, so the port was free only when it was read; 0 on any failure.
uint16_t find_free_port() {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return 0;
    const sockaddr_in addr = loopback_address(0);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return 0;
    return local_port(fd);
}

// A signal interruption retries with the full timeout again; a poll error returns false, like a
// time-out.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

// host must be a numeric IPv4 address, since inet_pton does no name lookup. The socket starts
// non-blocking so the connect wait can be bounded by timeout.
ConnectResult connect_tcp(const std::string& host, uint16_t port,
                          std::chrono::milliseconds timeout) {
    ConnectResult r;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        r.error = "dirección no válida: " + host;
        return r;
    }
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        r.error = last_error_text();
        return r;
    }
    int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno != EINPROGRESS) {
        r.error = last_error_text();
        return r;
    }
    // EINPROGRESS means the connection is pending: wait until writable, then SO_ERROR tells the
    // outcome, for example ECONNREFUSED when nothing listens on the port.
    if (rc != 0) {
        pollfd p{fd.get(), POLLOUT, 0};
        int prc;
        do {
            prc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (prc < 0 && errno == EINTR);
        if (prc == 0) {
            r.error = "timed out";
            return r;
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (prc < 0 || err != 0) {
            r.error = std::strerror(prc < 0 ? errno : err);
            return r;
        }
    }
    // Back to blocking mode, so later receives wait until data arrives or the set_recv_timeout
    // bound runs out.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    r.fd = std::move(fd);
    return r;
}

// For example 2500 ms becomes tv_sec 2 and tv_usec 500000; 0 gives a zero timeval, which means no
// bound.
bool set_recv_timeout(const Fd& fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

// A return of 0 bytes means the peer closed; EAGAIN or EWOULDBLOCK on this blocking socket is how
// an expired SO_RCVTIMEO shows up. Signal interruptions retry.
RecvResult recv_some(const Fd& fd, char* buf, std::size_t len) {
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buf, len, 0);
        if (n > 0)
            return {IoStatus::Ok, static_cast<std::size_t>(n), {}};
        if (n == 0)
            return {IoStatus::Closed, 0, {}};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {IoStatus::TimedOut, 0, "timed out"};
        return {IoStatus::Error, 0, last_error_text()};
    }
}

// send may write only part of the data, hence the loop; MSG_NOSIGNAL makes a closed peer give an
// error instead of raising SIGPIPE.
bool send_all(const Fd& fd, const std::string& data, std::string* error) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = last_error_text();
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// --- child processes --------------------------------------------------------------------

std::unique_ptr<ChildProcess> make_child(int pid, Fd out, Fd err) {
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(out), std::move(err)));
}

ChildProcess::~ChildProcess() {
    // Never leave a zombie or an orphan behind.
    if (!reaped_)
        terminate(std::chrono::milliseconds(1000));
}

// Without block, WNOHANG makes waitpid return 0 while the child runs, giving false. ECHILD counts
// as reaped, since there is nothing left to wait for; status_ then stays 0.
bool ChildProcess::reap(bool block) {
    if (reaped_)
        return true;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == pid_ || (rc < 0 && errno == ECHILD)) {
        reaped_ = true;
        status_ = status;
        return true;
    }
    return false;
}

bool ChildProcess::exited() {
    return reap(false);
}

// For example a normal exit with 3 gives 3, and death by signal 9 gives 128 + 9 = 137.
std::optional<int> ChildProcess::exit_status() {
    if (!reap(false))
        return std::nullopt;
    if (WIFEXITED(status_))
        return WEXITSTATUS(status_);
    return 128 + WTERMSIG(status_);
}

// Polls every 20 ms rather than blocking in waitpid, so it can stop at the deadline.
bool ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// SIGKILL and a blocking reap follow only when the child outlives grace after SIGTERM.
void ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (reap(false))
        return;
    ::kill(pid_, SIGTERM);
    if (!wait_for(grace)) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

void ChildProcess::kill_now() {
    if (reap(false))
        return;
    ::kill(pid_, SIGKILL);
    reap(true);
}

// Pipes carry O_CLOEXEC so the parent's read ends stay out of the child; adddup2 puts the write
// ends on descriptors 1 and 2, where the copies are not close-on-exec. The parent's write ends
// close as out_write and err_write go out of scope, so reading the pipe sees end-of-file once the
// child exits.
SpawnResult spawn(const SpawnOptions& options) {
    SpawnResult r;
    if (options.argv.empty()) {
        r.error = "sin programa";
        return r;
    }
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        r.error = last_error_text();
        return r;
    }
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (options.pipe_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        r.error = last_error_text();
        return r;
    }
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_write.valid())
        posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    if (err_write.valid())
        posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);

    // The parent's environment minus any name extra_env redefines, then the extra_env entries, so
    // each name appears once: with A=1 inherited and extra_env {A: 2}, the child sees only A=2.
    std::vector<std::string> env_storage;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos && options.extra_env.count(entry.substr(0, eq)))
            continue;
        env_storage.push_back(entry);
    }
    for (const auto& [k, v] : options.extra_env)
        env_storage.push_back(k + "=" + v);
    // envp and argv point into env_storage and argv_storage, which must outlive the posix_spawn
    // call.
    std::vector<char*> envp;
    for (auto& e : env_storage)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_storage = options.argv;
    std::vector<char*> argv;
    for (auto& a : argv_storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // argv[0] is taken as a path with no PATH search; posix_spawn returns its error number instead
    // of setting errno, hence strerror(rc).
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        r.error = std::strerror(rc);
        return r;
    }
    r.child = make_child(pid, std::move(out_read), std::move(err_read));
    return r;
}

// getrandom may return fewer bytes than asked, so it loops. Each byte becomes two hex digits, high
// half first: byte 0xA7 gives "a7", and 16 bytes give 32 characters.
std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    return out;
}

} // namespace velmora::platform
