#pragma once
// The two contact sources: a sheet of an Excel workbook, or a public Google Sheets document
// fetched as CSV. The reader is chosen by the file's extension.
#include "contacts/tabla_contactos.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// ".xlsx" and ".xlsm" (any letter case) use the workbook reader; anything else the .xls one.
bool usa_lector_xlsx(const std::string& path);

Leido<std::vector<std::string>> listar_hojas(const std::string& path);
Leido<TablaContactos> leer_tabla_excel(const std::string& path, const std::string& hoja,
                                       std::optional<std::size_t> max_filas = std::nullopt);

// The CSV export address for a pasted Sheets address, or nullopt without a document id.
std::optional<std::string> url_exportacion_sheets(const std::string& pegada);

struct DescargaSheets {
    enum class Estado { ok, sin_acceso, error_http, vacia, fallo };
    Estado estado = Estado::fallo;
    long codigo = 0;
    TablaContactos tabla;
    std::string error;
};
// GET with User-Agent "Mozilla/5.0", 15 s, following redirects; rows all empty dropped.
DescargaSheets descargar_google_sheets(const std::string& url_export);

} // namespace velmora
