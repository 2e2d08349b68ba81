#pragma once
// Reader of legacy .xls workbooks (BIFF, through freexl).
#include "contacts/tabla_contactos.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

Leido<std::vector<std::string>> hojas_xls(const std::string& path);
Leido<TablaContactos> leer_hoja_xls(const std::string& path, const std::string& hoja,
                                    std::optional<std::size_t> max_filas = std::nullopt);

} // namespace velmora
