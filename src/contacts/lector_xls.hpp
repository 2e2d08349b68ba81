#pragma once
// Reader of legacy .xls workbooks (BIFF, through freexl).
#include "contacts/tabla_contactos.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The legacy format is read in a helper process (`xls_lector` beside the program): a damaged
// file that makes the BIFF library fail badly then costs a failure text, never the application.
Leido<std::vector<std::string>> hojas_xls(const std::string& path);
Leido<TablaContactos> leer_hoja_xls(const std::string& path, const std::string& hoja,
                                    std::optional<std::size_t> max_filas = std::nullopt);

// The same reads in this process (what the helper runs).
Leido<std::vector<std::string>> hojas_xls_directo(const std::string& path);
Leido<TablaContactos> leer_hoja_xls_directo(const std::string& path, const std::string& hoja,
                                            std::optional<std::size_t> max_filas = std::nullopt);

// The helper's answer as JSON text, and back.
std::string tabla_a_json(const TablaContactos& t);
Leido<TablaContactos> tabla_de_json(const std::string& json);

} // namespace velmora
