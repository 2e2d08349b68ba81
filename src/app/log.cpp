/*
 * Keeps every log entry in one process-wide vector guarded by a mutex, and can echo each message
 * to stdout. registrar_log stamps the local time and appends under the lock, then echoes outside
 * the lock after replacing invalid UTF-8. copiar_error_log and error_log_size read the same vector
 * under the same lock. The mutex and the vector are heap-allocated statics that are never freed,
 * and the echo flag is an atomic read without the lock.
 */
#include "app/log.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace velmora {
namespace {

// Never destroyed: background threads may still log while the process ends.
std::mutex& log_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<std::string>& error_log() {
    static auto* entries = new std::vector<std::string>;
    return *entries;
}
// Echo starts on; each registrar_log call reads this flag once.
std::atomic<bool> g_echo{true};

std::string hora_actual() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    // Worked example: bytes C3 A9 match 110xxxxx, so len is 2 and cp starts at 0x03; the
    // continuation byte adds 0x29 to give 0xE9, which is not overlong, so the result is 2. The
    // bytes C0 80 would give cp 0, which is overlong, so the result is 0.
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    unsigned cp = 0;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // This rejects overlong encodings, code points above U+10FFFF, and the UTF-16 surrogate range.
    const bool overlong =
        (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string console_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8_sequence_length(text, i);
        // Only one byte is skipped per invalid position. For example, E2 82 followed by 'A' gives
        // two U+FFFD characters and then 'A', because E2 fails on the 'A' and 82 alone is not a
        // lead byte.
        if (len == 0) {
            // This is U+FFFD encoded as UTF-8.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

void registrar_log(std::string_view mensaje) {
    try {
        std::string entry = "[" + hora_actual() + "] ";
        entry.append(mensaje);
        {
            std::lock_guard lock(log_mutex());
            // The stored entry keeps the raw bytes of the message; only the echoed copy is
            // cleaned.
            error_log().push_back(std::move(entry));
        }
        if (g_echo.load()) {
            const std::string line = console_safe(mensaje) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
    } catch (...) {
        // The log never fails its caller.
    }
}

std::vector<std::string> copiar_error_log() {
    std::lock_guard lock(log_mutex());
    return error_log();
}

std::size_t error_log_size() {
    std::lock_guard lock(log_mutex());
    return error_log().size();
}

void set_log_console_echo(bool enabled) {
    g_echo.store(enabled);
}

} // namespace velmora
