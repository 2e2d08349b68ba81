/*
 * Routes contact reads by file extension to either the .xlsx workbook reader or the .xls reader,
 * and handles the Google Sheets source. A pasted Sheets address is first turned into a CSV export
 * address, which is then fetched over HTTP. The reply is decoded to UTF-8, parsed as CSV and built
 * into a contact table, and each HTTP outcome is mapped to a download state.
 */
#include "contacts/fuente_contactos.hpp"

#include "app/settings.hpp"
#include "contacts/csv.hpp"
#include "contacts/lector_xls.hpp"
#include "contacts/lector_xlsx.hpp"
#include "services/http_client.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>

namespace velmora {

// The extension is lower-cased before comparing. For example, "Libro.XLSM" gives ".xlsm" and
// returns true, while a path with no extension gives "" and goes to the .xls reader.
bool usa_lector_xlsx(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".xlsx" || ext == ".xlsm";
}

// The .xlsx workbook is opened again on every call; nothing is cached between listing sheets and
// reading one.
Leido<std::vector<std::string>> listar_hojas(const std::string& path) {
    if (!usa_lector_xlsx(path))
        return hojas_xls(path);
    auto libro = LibroXlsx::abrir(path);
    if (!libro.ok())
        return Leido<std::vector<std::string>>::fallo(libro.error);
    return {libro.valor->hojas(), {}};
}

Leido<TablaContactos> leer_tabla_excel(const std::string& path, const std::string& hoja,
                                       std::optional<std::size_t> max_filas) {
    if (!usa_lector_xlsx(path))
        return leer_hoja_xls(path, hoja, max_filas);
    auto libro = LibroXlsx::abrir(path);
    if (!libro.ok())
        return Leido<TablaContactos>::fallo(libro.error);
    return libro.valor->leer_hoja(hoja, max_filas);
}

// Only the document id and an optional gid are taken from the pasted text. For example,
// "…/d/ab_1-x/edit#gid=42" becomes host + "/spreadsheets/d/ab_1-x/export?format=csv&gid=42".
// Trailing slashes on the configured host are trimmed so the path never starts with "//".
std::optional<std::string> url_exportacion_sheets(const std::string& pegada) {
    static const std::regex id_re("/d/([a-zA-Z0-9_-]+)");
    static const std::regex gid_re("[#&?]gid=(\\d+)");
    std::smatch m;
    if (!std::regex_search(pegada, m, id_re))
        return std::nullopt;
    std::string host = settings::get(settings::SHEETS_HOST);
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    std::string url = host + "/spreadsheets/d/" + m[1].str() + "/export?format=csv";
    if (std::regex_search(pegada, m, gid_re))
        url += "&gid=" + m[1].str();
    return url;
}

// estado starts as fallo and stays so for transport, decode, empty-body and CSV errors, which
// carry only error text. 401 and 403 become sin_acceso; any other non-200 status becomes
// error_http, with the status kept in codigo.
DescargaSheets descargar_google_sheets(const std::string& url_export) {
    DescargaSheets d;
    http::Options o;
    o.timeout = std::chrono::seconds(15);
    o.follow_redirects = true;
    o.headers = {{"User-Agent", "Mozilla/5.0"}};
    const auto r = http::get(url_export, o);
    if (!r.ok()) {
        d.error = r.error;
        return d;
    }
    d.codigo = r.response->status;
    if (d.codigo == 401 || d.codigo == 403) {
        d.estado = DescargaSheets::Estado::sin_acceso;
        return d;
    }
    if (d.codigo != 200) {
        d.estado = DescargaSheets::Estado::error_http;
        return d;
    }
    const auto texto = decodificar_cuerpo(r.response->body, r.response->header("content-type"));
    if (!texto.ok()) {
        d.error = texto.error;
        return d;
    }
    if (texto.valor->empty()) {
        d.error = "La respuesta llegó vacía.";
        return d;
    }
    auto filas = parsear_csv(*texto.valor);
    if (!filas.ok()) {
        d.error = filas.error;
        return d;
    }
    d.tabla = construir_tabla(std::move(*filas.valor), /*conservar_vacias=*/false);
    // A body that parses but leaves no non-empty rows reports vacia rather than ok.
    d.estado = d.tabla.filas.empty() ? DescargaSheets::Estado::vacia : DescargaSheets::Estado::ok;
    return d;
}

} // namespace velmora
