#pragma once
// The command protocol between the main process and the web view process: one JSON object
// per line, ASCII only on the wire, exactly one reply per request, strictly in order.
// Both sides use this one codec.
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::protocol {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t CHUNK_SIZE = 4096;
// A line longer than this is answered as an error and dropped, so no peer can exhaust memory.
inline constexpr std::size_t MAX_LINE_BYTES = 16u * 1024u * 1024u;
inline constexpr std::string_view READY_LINE = "READY";
// The environment variable that carries the connection secret from parent to child, and the
// request key in which the first request of a connection proves it.
inline constexpr const char* TOKEN_ENV = "VELMORA_WEBVIEW_TOKEN";
inline constexpr const char* AUTH_KEY = "auth";
inline constexpr const char* LINE_TOO_LONG = "línea demasiado larga";
inline constexpr const char* NOT_AUTHORIZED = "conexión no autorizada";

// Serialises a message as one ASCII line ending in "\n" (non-ASCII and control characters
// as \u escapes; invalid UTF-8 replaced rather than failing).
std::string encode_line(const Json& message);

// Receive buffer with line framing: split at the first line feed, keep the rest.
class LineBuffer {
public:
    explicit LineBuffer(std::size_t max_line = MAX_LINE_BYTES) : max_line_(max_line) {}
    void append(const char* data, std::size_t len);
    // The next complete line without its line feed, or nullopt while none is complete.
    // A line over the cap is reported once, as soon as it is known to be too long, with
    // `too_long` set; the rest of it is then skipped up to its line feed.
    struct Line {
        std::string text;
        bool too_long = false;
    };
    std::optional<Line> next_line();
    bool has_line() const;
    void clear();
    std::size_t buffered() const { return buf_.size(); }

private:
    std::string buf_;
    std::size_t max_line_;
    bool discarding_ = false; // inside an over-long line, dropping bytes until its end
};

// Parses one line into a JSON object; the parser's text on failure.
struct Parsed {
    std::optional<Json> value;
    std::string error;
};
Parsed parse_object(std::string_view line);

Json ok_reply();
Json ok_result(Json result);
Json error_reply(std::string_view error);

// Reads `timeout` from a request (seconds, whole or fractional), or the default.
// Throws std::invalid_argument with a readable text when present and not a number.
double timeout_seconds(const Json& request, double fallback);
// Reads a required text key; throws std::invalid_argument when missing.
std::string required_text(const Json& request, const char* key);

// How long the client waits for the reply to `request` (the command table).
std::chrono::milliseconds client_wait(const Json& request);

// Default server-side bounds of the command table, in seconds.
inline constexpr double NAVIGATE_DEFAULT_TIMEOUT = 20;
inline constexpr double JS_DEFAULT_TIMEOUT = 15;
inline constexpr double QR_SCRIPT_LIMIT = 12;

} // namespace velmora::protocol
