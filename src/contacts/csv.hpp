#pragma once
// CSV as the Sheets export writes it (RFC 4180): quoted fields, doubled quotes, line breaks
// inside quotes, a UTF-8 byte-order mark; text decoded by the charset the reply declares.
#include "contacts/tabla_contactos.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Rows of cells (empty fields absent); a failure for unbalanced quotes.
Leido<std::vector<std::vector<Celda>>> parsear_csv(std::string_view texto);

// The body as UTF-8, from the charset of a Content-Type header (UTF-8 when none; Latin-1 and
// Windows-1252 converted; any other charset refused with a clear text).
Leido<std::string> decodificar_cuerpo(const std::string& cuerpo, const std::string& content_type);

} // namespace velmora
