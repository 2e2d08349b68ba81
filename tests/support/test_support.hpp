#pragma once
// Shared helpers for the tests: where the built programs are, temporary folders, a raw
// protocol client on a web view process started by hand.
#include "session/platform.hpp"
#include "session/protocol.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

namespace fs = std::filesystem;

fs::path bin_dir();

class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads one line from fd within `timeout`; nullopt on time-out or end of stream.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);

// A web view process started directly, with a raw, authenticated command connection.
class RawChild {
public:
    // Starts webview_proc on `url`; connected() tells whether READY came and ping passed.
    // With connect=false the ready line is awaited but no connection is made.
    explicit RawChild(const std::string& url, const fs::path& profile, bool connect = true,
                      fs::path program = {});
    // Connects and proves the secret with a ping; false when that failed.
    bool connect_and_auth();
    bool ready() const { return ready_; }
    ~RawChild();
    bool connected() const { return conn_.valid(); }
    uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    platform::ChildProcess& child() { return *child_; }

    // Sends raw bytes (no framing added).
    void send_raw(const std::string& bytes);
    // Reads the next reply line within `timeout` (nullopt on time-out or end of stream).
    std::optional<protocol::Json>
    next_reply(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends one request and reads its reply.
    protocol::Json request(const protocol::Json& req,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    std::unique_ptr<platform::ChildProcess> child_;
    platform::Fd conn_;
    protocol::LineBuffer buf_;
    uint16_t port_ = 0;
    std::string token_;
    bool ready_ = false;
};

// The whole content of a file ("" when it cannot be read).
std::string leer_todo(const fs::path& path);

// Log entries written since entry number `from`, without their time stamp.
std::vector<std::string> log_since(std::size_t from);

// Decodes standard base64; empty on bad input.
std::string base64_decode(const std::string& text);

} // namespace velmora::test
