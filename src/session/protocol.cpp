/*
 * Implements the line codec both processes share: encode_line writes a message as one ASCII line,
 * LineBuffer reassembles received bytes into lines and drops over-long ones, and parse_object
 * accepts only JSON objects. The reply builders and field readers shape each exchange, and
 * client_wait maps each command to how long the client waits for its reply.
 */
#include "session/protocol.hpp"

#include <cmath>
#include <stdexcept>

namespace velmora::protocol {

std::string encode_line(const Json& message) {
    // Indent -1 gives compact output with no line feeds inside, so the appended one is the only
    // line break on the wire.
    std::string line = message.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

void LineBuffer::append(const char* data, std::size_t len) {
    std::string_view in(data, len);
    // While discarding, bytes up to and including the next line feed belong to the over-long line
    // and are dropped; what follows starts a new line.
    if (discarding_) {
        const auto nl = in.find('\n');
        if (nl == std::string_view::npos)
            return;
        discarding_ = false;
        in.remove_prefix(nl + 1);
    }
    buf_.append(in);
}

bool LineBuffer::has_line() const {
    // Also true when the buffer passes the cap with no line feed, so next_line can report an
    // over-long line before its end arrives.
    return buf_.find('\n') != std::string::npos || buf_.size() > max_line_;
}

std::optional<LineBuffer::Line> LineBuffer::next_line() {
    const auto nl = buf_.find('\n');
    // For example with a cap of 10 and 11 bytes buffered without a line feed, the buffer is
    // cleared, too_long is reported once, and later bytes are skipped up to the line feed.
    if (nl == std::string::npos) {
        if (buf_.size() <= max_line_)
            return std::nullopt;
        buf_.clear();
        discarding_ = true;
        return Line{{}, true};
    }
    // A complete line longer than the cap is dropped whole, together with its line feed.
    if (nl > max_line_) {
        buf_.erase(0, nl + 1);
        return Line{{}, true};
    }
    Line line{buf_.substr(0, nl), false};
    buf_.erase(0, nl + 1);
    return line;
}

void LineBuffer::clear() {
    buf_.clear();
    discarding_ = false;
}

Parsed parse_object(std::string_view line) {
    Parsed p;
    try {
        Json v = Json::parse(line.begin(), line.end());
        if (!v.is_object()) {
            p.error = "se esperaba un objeto JSON";
            return p;
        }
        p.value = std::move(v);
    } catch (const std::exception& e) {
        p.error = e.what();
    }
    return p;
}

Json ok_reply() {
    return Json{{"ok", true}};
}

Json ok_result(Json result) {
    Json r = ok_reply();
    r["result"] = std::move(result);
    return r;
}

Json error_reply(std::string_view error) {
    return Json{{"ok", false}, {"error", std::string(error)}};
}

double timeout_seconds(const Json& request, double fallback) {
    const auto it = request.find("timeout");
    if (it == request.end() || it->is_null())
        return fallback;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw std::invalid_argument("timeout no es un número: " + it->dump());
    return it->get<double>();
}

std::string required_text(const Json& request, const char* key) {
    const auto it = request.find(key);
    if (it == request.end())
        throw std::invalid_argument(std::string("falta la clave '") + key + "'");
    if (!it->is_string())
        throw std::invalid_argument(std::string("la clave '") + key + "' no es texto");
    return it->get<std::string>();
}

std::chrono::milliseconds client_wait(const Json& request) {
    using std::chrono::milliseconds;
    const std::string cmd = request.value("cmd", std::string());
    // The client waits 5 s beyond the server-side bound: a js request with timeout 2.5 gives 7500
    // ms, and one without a numeric timeout gives 20 000 ms.
    auto seconds = [](double s) { return milliseconds(static_cast<long long>(s * 1000.0)); };
    double t = 0;
    if (cmd == "ping")
        return seconds(10);
    if (cmd == "navigate") {
        t = request.contains("timeout") && request["timeout"].is_number()
                ? request["timeout"].get<double>()
                : NAVIGATE_DEFAULT_TIMEOUT;
        return seconds(t + 5);
    }
    if (cmd == "js") {
        t = request.contains("timeout") && request["timeout"].is_number()
                ? request["timeout"].get<double>()
                : JS_DEFAULT_TIMEOUT;
        return seconds(t + 5);
    }
    if (cmd == "get_qr")
        return seconds(20);
    if (cmd == "paste_image")
        return seconds(70);
    if (cmd == "show" || cmd == "hide" || cmd == "reveal" || cmd == "conceal" ||
        cmd == "set_clipboard" || cmd == "press_return" || cmd == "cmd_paste" || cmd == "close")
        return seconds(5);
    return seconds(15);
}

} // namespace velmora::protocol
