#pragma once
// Local date and time texts (dd/mm/YYYY, HH:MM:SS, ...) from a clock reading.
#include <chrono>
#include <ctime>
#include <string>

namespace velmora {

inline std::string formato_local(std::chrono::system_clock::time_point t, const char* formato) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, formato, &tm);
    return buf;
}

} // namespace velmora
