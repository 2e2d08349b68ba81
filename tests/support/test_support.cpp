/*
 * Implements the shared test helpers: temporary folders that delete themselves, a line reader on a
 * file descriptor with a deadline, and RawChild. RawChild spawns the web view process with its
 * port, profile, a "false" flag and the URL as arguments, and passes the secret through the
 * environment. It waits up to 30 seconds for a READY line on the child's stdout, then connects
 * over TCP and proves the secret with a ping. Replies are newline-framed and accumulate in buf_,
 * so one receive can carry several replies. File reading, log slicing and base64 decoding round
 * out the helpers.
 */
#include "support/test_support.hpp"

#include "app/log.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace velmora::test {

using namespace std::chrono_literals;
namespace pf = velmora::platform;

// VELMORA_BIN_DIR is a macro supplied by the build.
fs::path bin_dir() {
    return VELMORA_BIN_DIR;
}

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place. That is why the template is a mutable string
    // and path_ is read from it afterwards. A failure throws, so a test never runs without its
    // folder.
    std::string tmpl = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Reads one byte at a time so that nothing past the newline is taken from fd. The remaining time
// is recomputed before each byte, so the whole line shares one deadline. The newline is not
// returned. If the stream ends mid-line, the partial text is dropped and nullopt is returned.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pf::wait_readable(fd, left))
            return std::nullopt;
        char c;
        if (::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

// The argv is either webview_proc or program plus "--webview-proc", followed by the port, profile,
// "false" and url. With a program this makes six words, matching the layout elegir_rol treats as
// the web view role.
RawChild::RawChild(const std::string& url, const fs::path& profile, bool connect,
                   fs::path program) {
    port_ = pf::find_free_port();
    token_ = pf::random_hex(16);
    pf::SpawnOptions o;
    if (program.empty())
        o.argv = {(bin_dir() / "webview_proc").string()};
    else
        o.argv = {program.string(), "--webview-proc"};
    for (const auto& a : {std::to_string(port_), profile.string(), std::string("false"), url})
        o.argv.push_back(a);
    o.extra_env[protocol::TOKEN_ENV] = token_;
    o.pipe_stderr = false; // let the engine's warnings reach the test log
    auto r = pf::spawn(o);
    // If the spawn fails or READY does not arrive, ready_ stays false and no connection is made.
    // Callers check ready() and connected().
    if (!r.child)
        return;
    child_ = std::move(r.child);
    const auto ready = read_line(child_->stdout_fd(), 30s);
    if (!ready || *ready != "READY")
        return;
    ready_ = true;
    if (connect)
        connect_and_auth();
}

bool RawChild::connect_and_auth() {
    // Makes up to 20 connection attempts with a 2 s timeout each and sleeps 100 ms after each
    // failure.
    for (int i = 0; i < 20 && !conn_.valid(); ++i) {
        auto c = pf::connect_tcp("127.0.0.1", port_, 2s);
        if (c.fd.valid())
            conn_ = std::move(c.fd);
        else
            std::this_thread::sleep_for(100ms);
    }
    if (!conn_.valid())
        return false;
    // Any reply without ok=true, including the "no reply" fallback from request, drops the
    // connection, so connected() reports false.
    const auto pong = request({{"cmd", "ping"}, {protocol::AUTH_KEY, token_}}, 10s);
    if (pong.value("ok", false) != true)
        conn_.reset();
    return conn_.valid();
}

// Reads in binary mode, so the bytes come back unchanged. A file that cannot be opened yields an
// empty string.
std::string leer_todo(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> log_since(std::size_t from) {
    auto all = copiar_error_log();
    std::vector<std::string> out;
    for (std::size_t i = from; i < all.size(); ++i)
        out.push_back(all[i].substr(11));
    return out;
}

// Each character adds 6 bits to buf. Whenever 8 or more bits are pending, the top 8 are emitted,
// so four characters (24 bits) give three bytes. Decoding stops at the first '='. Any other
// character outside the alphabet makes the whole result empty.
std::string base64_decode(const std::string& text) {
    static const std::string abc =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const auto pos = abc.find(c);
        if (pos == std::string::npos)
            return {};
        buf = (buf << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buf >> bits) & 0xFF));
        }
    }
    return out;
}

// The connection is closed before the child is terminated, and the child gets 2000 ms to exit.
RawChild::~RawChild() {
    conn_.reset();
    if (child_)
        child_->terminate(2000ms);
}

void RawChild::send_raw(const std::string& bytes) {
    pf::send_all(conn_, bytes, nullptr);
}

std::optional<protocol::Json> RawChild::next_reply(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[protocol::CHUNK_SIZE];
    for (;;) {
        // Lines already in the buffer from an earlier receive are returned before the socket is
        // read again. A line that does not parse as a JSON object returns nullopt.
        if (auto line = buf_.next_line()) {
            auto parsed = protocol::parse_object(line->text);
            if (!parsed.value)
                return std::nullopt;
            return parsed.value;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pf::wait_readable(conn_.get(), left))
            return std::nullopt;
        const auto r = pf::recv_some(conn_, chunk, sizeof chunk);
        if (r.status != pf::IoStatus::Ok)
            return std::nullopt;
        buf_.append(chunk, r.bytes);
    }
}

protocol::Json RawChild::request(const protocol::Json& req, std::chrono::milliseconds timeout) {
    send_raw(protocol::encode_line(req));
    auto reply = next_reply(timeout);
    // A missing reply becomes an ok=false object with "no reply", so callers can test "ok" the
    // same way in every case.
    return reply ? *reply : protocol::Json{{"ok", false}, {"error", "no reply"}};
}

} // namespace velmora::test
