#pragma once
// Phone numbers of the North American Numbering Plan: normalising to 11 digits starting with
// "1", and the country of an area code (fixed tables plus the user's own codes).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

inline constexpr std::string_view PAIS_RD = "República Dominicana";
inline constexpr std::string_view PAIS_US_CA = "Estados Unidos/Canadá";
inline constexpr std::string_view PAIS_DESCONOCIDO = "Desconocido";

struct NumeroNormalizado {
    std::string numero;
    std::string pais;
    bool valido = false;
    bool operator==(const NumeroNormalizado&) const = default;
};

// A cell's value as text (an absent cell is handled like Python's None: no digits).
NumeroNormalizado normalizar_numero_us_rd(std::optional<std::string_view> valor);
std::string detectar_pais_por_area(std::string_view codigo);

bool en_area_codes_rd(std::string_view codigo);
bool en_area_codes_us_ca(std::string_view codigo);
std::size_t cantidad_area_codes_us_ca();

// The user's own codes, kept in `custom_area_codes.json`. All of these are safe to call from
// any thread (one lock guards the map and its file).
void cargar_area_codes_custom(const std::filesystem::path& archivo);
void guardar_area_codes_custom(const std::filesystem::path& archivo);
bool agregar_area_code_custom(std::string_view codigo, std::string_view pais,
                              const std::filesystem::path& archivo);
void quitar_area_code_custom(std::string_view codigo, const std::filesystem::path& archivo);
// The map in order, labels as text.
std::vector<std::pair<std::string, std::string>> area_codes_custom();
// Empties the map (a fresh process state; used by tests and the factory reset).
void limpiar_area_codes_custom();

} // namespace velmora
