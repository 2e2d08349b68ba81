#pragma once
// The one diagnostic log: entries "[HH:MM:SS] mensaje" kept in memory for the life of the
// process and echoed to the console. Callable from any thread; never fails.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

void registrar_log(std::string_view mensaje);

// A copy of ERROR_LOG taken under its lock, oldest entry first.
std::vector<std::string> copiar_error_log();
std::size_t error_log_size();

// Tests and tools may silence the console echo (the entry is still kept).
void set_log_console_echo(bool enabled);

// Text printable on a UTF-8 console: invalid byte sequences become U+FFFD.
std::string console_safe(std::string_view text);

} // namespace velmora
