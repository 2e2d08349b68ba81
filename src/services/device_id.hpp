#pragma once
// The device identifier: 10 upper-case hex characters of the SHA-256 of hardware serial
// numbers, computed afresh on every call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// What the identifier needs from the system, so tests can stand in for each platform.
struct ConsultasSistema {
    enum class Plataforma { Windows, Otra };
    Plataforma plataforma = Plataforma::Otra;
    struct Salida {
        int status = 0;     // exit status of the command
        std::string output; // its standard output, as bytes
        std::string error;  // set when it could not be run at all
    };
    // Runs a fixed command line through the command shell.
    std::function<Salida(const std::string& comando)> ejecutar;
    // The node number (48-bit hardware address as an unsigned decimal).
    std::function<uint64_t()> nodo;
};

// The real system: the shell runs the commands; the node number comes from the first network
// interface with a hardware address, else a random multicast number fixed for the process.
ConsultasSistema consultas_del_sistema();
uint64_t numero_de_nodo();

std::string get_device_id();
std::string get_device_id(const ConsultasSistema& sistema);

// First 10 hex digits, upper case, of SHA-256(text).
std::string huella_corta(const std::string& text);

} // namespace velmora
