#pragma once
// The operating-system calls the session needs: loopback sockets and child processes with
// piped output. One implementation per platform sits beside this header (platform_posix.cpp).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// An owned file descriptor (socket or pipe end), closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Text of errno for messages.
std::string last_error_text();

// --- sockets on 127.0.0.1 ---------------------------------------------------------------

struct ListenResult {
    Fd fd;
    std::string error; // empty on success
};
// Bind and listen on 127.0.0.1:port (0 = any free port).
ListenResult listen_loopback(uint16_t port, int backlog, bool reuse_address);
// Port a bound socket got from the system; 0 on failure.
uint16_t local_port(const Fd& fd);
// Bind 127.0.0.1:0, read the port, close the socket again.
uint16_t find_free_port();

struct ConnectResult {
    Fd fd;
    std::string error;
};
ConnectResult connect_tcp(const std::string& host, uint16_t port,
                          std::chrono::milliseconds timeout);

// Bounds every following receive on the socket (0 = no bound).
bool set_recv_timeout(const Fd& fd, std::chrono::milliseconds timeout);

enum class IoStatus { Ok, Closed, TimedOut, Error };
struct RecvResult {
    IoStatus status;
    std::size_t bytes = 0;
    std::string error;
};
RecvResult recv_some(const Fd& fd, char* buf, std::size_t len);
// Sends every byte; false with the error text otherwise.
bool send_all(const Fd& fd, const std::string& data, std::string* error);

// Wait until fd is readable; false on time-out.
bool wait_readable(int fd, std::chrono::milliseconds timeout);

// --- child processes --------------------------------------------------------------------

struct SpawnOptions {
    std::vector<std::string> argv; // argv[0] is the program path
    std::map<std::string, std::string> extra_env;
    bool pipe_stdout = true;
    bool pipe_stderr = true;
};

// A running child. Its pipes are exposed as raw descriptors owned by this object.
class ChildProcess {
public:
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    int stdout_fd() const { return out_.get(); }
    int stderr_fd() const { return err_.get(); }
    // True once the child has ended (reaped).
    bool exited();
    std::optional<int> exit_status();
    // Waits at most `timeout` for the child to end; true when it has.
    bool wait_for(std::chrono::milliseconds timeout);
    // Asks the child to end (SIGTERM), then forces it (SIGKILL) after `grace`; always reaps.
    void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    void kill_now();

private:
    friend std::unique_ptr<ChildProcess> make_child(int, Fd, Fd);
    ChildProcess(int pid, Fd out, Fd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
    bool reap(bool block);

    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    Fd out_;
    Fd err_;
};

struct SpawnResult {
    std::unique_ptr<ChildProcess> child;
    std::string error;
};
SpawnResult spawn(const SpawnOptions& options);

// Cryptographically random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);

} // namespace velmora::platform
