/*
 * Derives a short, stable device identifier from hardware serial numbers, and falls back to a
 * network node number when those are unavailable or too short. get_device_id asks texto_hardware
 * for the raw text through a ConsultasSistema, then hashes that text with huella_corta. The
 * ConsultasSistema's ejecutar and nodo callbacks come from consultas_del_sistema in production and
 * can be replaced in tests. The node number is computed once per process and cached in a
 * function-local static.
 */
#include "services/device_id.hpp"

#include "app/log.hpp"
#include "app/text_util.hpp"
#include "session/platform.hpp"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <openssl/sha.h>
#include <regex>
#include <stdexcept>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

// Treats the text as valid only when console_safe leaves it unchanged.
bool valid_utf8(const std::string& s) {
    return console_safe(s) == s;
}

// Turns both failure kinds into exceptions, which get_device_id catches. A command that could not
// run throws its error text, and one that exited non-zero throws a message naming the command and
// its status.
std::string ejecutar_o_fallar(const ConsultasSistema& sistema, const std::string& comando) {
    const auto salida = sistema.ejecutar(comando);
    if (!salida.error.empty())
        throw std::runtime_error(salida.error);
    if (salida.status != 0)
        throw std::runtime_error("Command '" + comando + "' returned non-zero exit status " +
                                 std::to_string(salida.status) + ".");
    return salida.output;
}

// Second line of a command's output: the first value below the column header.
std::string segunda_linea(const std::string& output) {
    // Rejects output that console_safe would alter before splitting it.
    if (!valid_utf8(output))
        throw std::runtime_error("'utf-8' codec can't decode the command output");
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on '\n' only and keeps the final piece even when it is empty. So "Header\nABC\n"
    // gives ["Header", "ABC", ""], and the result is trim("ABC").
    for (;;) {
        const auto nl = output.find('\n', start);
        lines.push_back(
            output.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    // Output without a newline has a single piece and throws here.
    if (lines.size() < 2)
        throw std::runtime_error("list index out of range");
    return trim(lines[1]);
}

std::string texto_hardware(const ConsultasSistema& sistema) {
    // On Windows the three wmic values are joined with '-'. If any one query throws, all three are
    // discarded.
    if (sistema.plataforma == ConsultasSistema::Plataforma::Windows) {
        const std::string cpu =
            segunda_linea(ejecutar_o_fallar(sistema, "wmic cpu get processorid"));
        const std::string placa =
            segunda_linea(ejecutar_o_fallar(sistema, "wmic baseboard get serialnumber"));
        const std::string disco =
            segunda_linea(ejecutar_o_fallar(sistema, "wmic diskdrive get serialnumber"));
        return cpu + "-" + placa + "-" + disco;
    }
    // Elsewhere the serial and hardware UUID are taken from the system_profiler text. A missing
    // match leaves that part empty, so with neither found the result is just "-".
    const std::string out =
        console_safe(ejecutar_o_fallar(sistema, "system_profiler SPHardwareDataType"));
    std::smatch m;
    std::string serie, uuid;
    static const std::regex serie_re(R"(Serial Number \(system\): (\w+))");
    static const std::regex uuid_re(R"(Hardware UUID: ([\w-]+))");
    if (std::regex_search(out, m, serie_re))
        serie = m[1];
    if (std::regex_search(out, m, uuid_re))
        uuid = m[1];
    return serie + "-" + uuid;
}

} // namespace

// Hashes with SHA-256 and keeps the first 5 digest bytes as 10 upper-case hex digits. A first byte
// of 0xA3 becomes "A3".
std::string huella_corta(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 5; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

std::string get_device_id(const ConsultasSistema& sistema) {
    std::string raw;
    try {
        raw = texto_hardware(sistema);
        // Short raw text, such as the "-" from no matches, gets the decimal node number appended
        // so the hash still differs between machines.
        if (raw.size() < 15)
            raw += std::to_string(sistema.nodo());
    } catch (const std::exception& e) {
        registrar_log(std::string("HWID error: ") + e.what());
        raw = std::to_string(sistema.nodo());
    }
    return huella_corta(raw);
}

uint64_t numero_de_nodo() {
    // Evaluated once; every later call returns the same value for the life of the process.
    static const uint64_t nodo = []() -> uint64_t {
        std::vector<std::string> names;
        if (DIR* d = opendir("/sys/class/net")) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        // Sorting the interface names makes the pick independent of directory order.
        std::sort(names.begin(), names.end());
        std::optional<uint64_t> local_admin;
        for (const auto& n : names) {
            std::ifstream in("/sys/class/net/" + n + "/address");
            std::string mac;
            std::getline(in, mac);
            uint64_t v = 0;
            int digits = 0;
            // Keeps only hex digits, so "02:00:00:00:00:01" becomes 0x020000000001 with 12 digits.
            // Any other digit count, or an all-zero address, is skipped.
            for (char c : mac) {
                if (std::isxdigit(static_cast<unsigned char>(c))) {
                    v = (v << 4) | static_cast<uint64_t>(std::stoi(std::string(1, c), nullptr, 16));
                    ++digits;
                }
            }
            if (digits != 12 || v == 0)
                continue;
            // Bits 40 and 41 are the low two bits of the first octet: the group bit and the
            // locally administered bit.
            const bool multicast = (v >> 40) & 0x01;
            const bool local = (v >> 40) & 0x02;
            if (multicast)
                continue;
            if (!local)
                return v; // a universally administered address: the real hardware
            // Remembers the first locally administered address in sorted order. It is used only
            // when no universal address is found.
            if (!local_admin)
                local_admin = v;
        }
        if (local_admin)
            return *local_admin;
        uint64_t r = 0;
        // When getrandom does not fill all 8 bytes, a value derived from the process id is used
        // instead.
        if (::getrandom(&r, sizeof r, 0) != sizeof r)
            r = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull;
        // Keeps 48 bits and sets the group bit, so this fallback can never equal a unicast
        // hardware address.
        return (r & 0xFFFFFFFFFFFFull) | 0x010000000000ull;
    }();
    return nodo;
}

ConsultasSistema consultas_del_sistema() {
    ConsultasSistema s;
#ifdef _WIN32
    s.plataforma = ConsultasSistema::Plataforma::Windows;
#endif
    // Runs the command through /bin/sh -c and reads standard output until end of file, then waits
    // up to 30 seconds for the exit. A missing exit status is reported as -1, and a spawn failure
    // fills only error.
    s.ejecutar = [](const std::string& comando) {
        ConsultasSistema::Salida out;
        platform::SpawnOptions o;
        o.argv = {"/bin/sh", "-c", comando};
        o.pipe_stderr = true;
        auto r = platform::spawn(o);
        if (!r.child) {
            out.error = r.error;
            return out;
        }
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(r.child->stdout_fd(), buf, sizeof buf);
            if (n <= 0)
                break;
            out.output.append(buf, static_cast<std::size_t>(n));
        }
        r.child->wait_for(std::chrono::seconds(30));
        out.status = r.child->exit_status().value_or(-1);
        return out;
    };
    s.nodo = numero_de_nodo;
    return s;
}

std::string get_device_id() {
    return get_device_id(consultas_del_sistema());
}

} // namespace velmora
