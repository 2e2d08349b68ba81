/*
 * Reads legacy .xls workbooks and returns their sheet names or one sheet as a contact table. The
 * public entry points run the `xls_lector` helper beside the program when it exists, reading its
 * JSON answer from standard output. When the helper is missing they read in this process through
 * freexl. The in-process path checks the file signature before opening, merges formula and boolean
 * cells that come from a separate BIFF scan, and converts freexl dates to day/month/year.
 * tabla_a_json and tabla_de_json are the two ends of the helper's answer format.
 */
#include "contacts/lector_xls.hpp"

#include "contacts/biff_celdas.hpp"
#include "contacts/celdas.hpp"

#include "app/paths.hpp"
#include "session/platform.hpp"
#include <cstring>
#include <filesystem>

#include <chrono>
#include <freexl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace velmora {

namespace {

// Owns the freexl handle and closes it when the scope ends. abrir stores into h_, so a handle
// opened before a later failure such as a password check is still closed.
class XlsHandle {
public:
    ~XlsHandle() {
        if (h_)
            freexl_close(h_);
    }
    const void* h_ = nullptr;
};

// Maps freexl return codes to user-facing text. Unlisted codes keep their number in the message.
std::string error_freexl(int rc) {
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return "No se encontró el archivo.";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
        return "El archivo no es un libro de Excel (.xls) válido.";
    case FREEXL_INSUFFICIENT_MEMORY:
        return "No hay memoria suficiente para leer el libro.";
    case FREEXL_CRAFTED_FILE:
        return "El libro está dañado.";
    default:
        return "El libro .xls no se pudo leer (código freexl " + std::to_string(rc) + ").";
    }
}

// The signature is checked before freexl sees the file, so a zip-based workbook with a wrong
// extension gets a rename hint instead of a generic error. On success the returned pointer is the
// caller's own handle, so it lives only as long as that handle.
Leido<XlsHandle*> abrir(const std::string& path, XlsHandle& h) {
    // Only an OLE container can be a legacy workbook; say what the file is instead.
    {
        std::ifstream in(path, std::ios::binary);
        char magia[8] = {};
        in.read(magia, sizeof magia);
        // A failed read of eight bytes covers both a missing file and a file shorter than the
        // signature; only the first case, nothing read and no file, is reported as not found.
        if (!in)
            return Leido<XlsHandle*>::fallo(
                in.gcount() == 0 && !std::filesystem::exists(path)
                    ? "No se encontró el archivo."
                    : "El archivo no es un libro de Excel (.xls) válido.");
        if (std::memcmp(magia, "PK\x03\x04", 4) == 0)
            return Leido<XlsHandle*>::fallo("El archivo es un libro de Excel moderno (.xlsx) con "
                                            "otra extensión; cámbiale la extensión a .xlsx.");
        if (std::memcmp(magia, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return Leido<XlsHandle*>::fallo("El archivo no es un libro de Excel (.xls) válido.");
    }
    const int rc = freexl_open(path.c_str(), &h.h_);
    if (rc != FREEXL_OK)
        return Leido<XlsHandle*>::fallo(error_freexl(rc));
    unsigned int password = 0;
    // The workbook is refused only when the query succeeds and reports something other than plain
    // or unknown. A failed query lets the open go ahead.
    if (freexl_get_info(h.h_, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password != FREEXL_BIFF_PLAIN && password != FREEXL_UNKNOWN)
        return Leido<XlsHandle*>::fallo("El libro está protegido con contraseña. Quita la "
                                        "contraseña en Excel y vuelve a intentarlo.");
    return {&h, {}};
}

// freexl gives dates as "YYYY-MM-DD", date-times as "YYYY-MM-DD HH:MM:SS", times as "HH:MM:SS".
std::string fecha_dmy(const std::string& iso) {
    // Strings shorter than "YYYY-MM-DD" come back unchanged. Otherwise the date part is reordered
    // and any tail kept, so "YYYY-MM-DD HH:MM:SS" becomes "DD/MM/YYYY HH:MM:SS".
    if (iso.size() < 10)
        return iso;
    std::string out = iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
    if (iso.size() > 10)
        out += iso.substr(10);
    return out;
}

} // namespace

Leido<std::vector<std::string>> hojas_xls_directo(const std::string& path) {
    XlsHandle h;
    auto a = abrir(path, h);
    if (!a.ok())
        return Leido<std::vector<std::string>>::fallo(a.error);
    unsigned int n = 0;
    // If the count query fails, n stays 0 and the list is empty. Names that cannot be fetched are
    // skipped, so the list can be shorter than the count.
    freexl_get_info(h.h_, FREEXL_BIFF_SHEET_COUNT, &n);
    std::vector<std::string> hojas;
    for (unsigned short i = 0; i < n; ++i) {
        const char* nombre = nullptr;
        if (freexl_get_worksheet_name(h.h_, i, &nombre) == FREEXL_OK && nombre)
            hojas.emplace_back(nombre);
    }
    return {hojas, {}};
}

Leido<TablaContactos> leer_hoja_xls_directo(const std::string& path, const std::string& hoja,
                                            std::optional<std::size_t> max_filas) {
    using R = Leido<TablaContactos>;
    XlsHandle h;
    auto a = abrir(path, h);
    if (!a.ok())
        return R::fallo(a.error);
    unsigned int n = 0;
    freexl_get_info(h.h_, FREEXL_BIFF_SHEET_COUNT, &n);
    int indice = -1;
    // Every sheet is compared and indice is overwritten, so with duplicate names the last match
    // wins.
    for (unsigned short i = 0; i < n; ++i) {
        const char* nombre = nullptr;
        if (freexl_get_worksheet_name(h.h_, i, &nombre) == FREEXL_OK && nombre && hoja == nombre)
            indice = i;
    }
    if (indice < 0)
        return R::fallo("No existe la hoja '" + hoja + "' en el libro.");
    int rc = freexl_select_active_worksheet(h.h_, static_cast<unsigned short>(indice));
    unsigned int filas = 0;
    unsigned short columnas = 0;
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(h.h_, &filas, &columnas);
    if (rc != FREEXL_OK)
        return R::fallo(error_freexl(rc));
    // With max_filas the read stops after max_filas + 1 rows or at the sheet's end, whichever
    // comes first. For example, max_filas 10 on a 500-row sheet reads 11 rows.
    const unsigned int limite =
        max_filas ? static_cast<unsigned int>(std::min<std::size_t>(filas, *max_filas + 1)) : filas;
    // Formula results and true/false cells, which freexl does not give.
    const CeldasBiff extra = formulas_y_booleanos_xls(path, hoja);
    std::vector<std::vector<Celda>> tabla;
    std::size_t ultima = 0;
    for (unsigned int r = 0; r < limite; ++r) {
        std::vector<Celda> fila(columnas);
        bool alguna = false;
        for (unsigned short c = 0; c < columnas; ++c) {
            FreeXL_CellValue v;
            // One unreadable cell fails the whole sheet, reported with 1-based row and column.
            if (freexl_get_cell_value(h.h_, r, c, &v) != FREEXL_OK)
                return R::fallo("No se pudo leer la celda (" + std::to_string(r + 1) + ", " +
                                std::to_string(c + 1) + ").");
            std::optional<std::string> texto;
            switch (v.type) {
            case FREEXL_CELL_INT:
                texto = std::to_string(v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                texto = texto_numero(v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                if (v.value.text_value && *v.value.text_value)
                    texto = v.value.text_value;
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
                if (v.value.text_value)
                    texto = fecha_dmy(v.value.text_value);
                break;
            case FREEXL_CELL_TIME:
                if (v.value.text_value)
                    texto = v.value.text_value;
                break;
            default:
                break;
            }
            // A value from the BIFF scan replaces whatever freexl gave for the same cell.
            if (const auto it = extra.find({r, c}); it != extra.end())
                texto = it->second;
            // Cells with no value and empty text stay as absent cells, and they do not mark the
            // row as used.
            if (texto) {
                fila[c] = std::move(texto);
                alguna = true;
            }
        }
        tabla.push_back(std::move(fila));
        if (alguna)
            ultima = r + 1;
    }
    // Trailing rows without any value are dropped, but at least one row is kept, so an empty sheet
    // still yields a single empty row. Blank rows in the middle remain, because conservar_vacias
    // is true.
    tabla.resize(std::max<std::size_t>(ultima, 1));
    return {construir_tabla(std::move(tabla), /*conservar_vacias=*/true), {}};
}

// Writes {"columns": [...], "rows": [{"pos": n, "cells": [...]}]}, with absent cells as JSON null.
// The replace handler substitutes invalid UTF-8 in cell text instead of throwing.
std::string tabla_a_json(const TablaContactos& t) {
    nlohmann::json filas = nlohmann::json::array();
    for (const auto& f : t.filas) {
        nlohmann::json celdas = nlohmann::json::array();
        for (const auto& c : f.celdas)
            celdas.push_back(c ? nlohmann::json(*c) : nlohmann::json());
        filas.push_back({{"pos", f.pos}, {"cells", celdas}});
    }
    return nlohmann::json{{"columns", t.columnas}, {"rows", filas}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Any missing key or wrong type throws inside nlohmann and becomes a failure text, as does
// malformed JSON.
Leido<TablaContactos> tabla_de_json(const std::string& texto) {
    try {
        const auto j = nlohmann::json::parse(texto);
        TablaContactos t;
        t.columnas = j.at("columns").get<std::vector<std::string>>();
        for (const auto& f : j.at("rows")) {
            FilaContacto fila;
            fila.pos = f.at("pos").get<std::size_t>();
            for (const auto& c : f.at("cells"))
                fila.celdas.push_back(c.is_null() ? Celda() : Celda(c.get<std::string>()));
            t.filas.push_back(std::move(fila));
        }
        return {std::move(t), {}};
    } catch (const std::exception& e) {
        return Leido<TablaContactos>::fallo(std::string("Respuesta ilegible del lector .xls: ") +
                                            e.what());
    }
}

namespace {

// Runs the helper and gives back its standard output, or a failure text.
Leido<std::string> ejecutar_lector(const std::vector<std::string>& args) {
    // Standard error is not piped, so only the helper's standard output is collected.
    const auto programa = get_app_dir() / "xls_lector";
    platform::SpawnOptions o;
    o.argv = {programa.string()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.pipe_stderr = false;
    auto r = platform::spawn(o);
    if (!r.child)
        return Leido<std::string>::fallo("No se pudo iniciar el lector de .xls: " + r.error);
    std::string salida;
    char buf[65536];
    // Reads poll every 200 ms so the 120-second deadline is checked even when the helper prints
    // nothing. Past that deadline the helper is killed.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        if (std::chrono::steady_clock::now() > limite) {
            r.child->kill_now();
            return Leido<std::string>::fallo("El libro .xls tardó demasiado en leerse.");
        }
        if (!platform::wait_readable(r.child->stdout_fd(), std::chrono::milliseconds(200)))
            continue;
        const ssize_t n = ::read(r.child->stdout_fd(), buf, sizeof buf);
        // End of output (0) or a read error ends collection; the exit status then decides the
        // result.
        if (n <= 0)
            break;
        salida.append(buf, static_cast<std::size_t>(n));
    }
    r.child->wait_for(std::chrono::seconds(10));
    const auto status = r.child->exit_status();
    // Exit 0 means the output is the answer, and exit 1 means the output is the helper's failure
    // text. Any other status, including a crash, is reported as a damaged workbook.
    if (status == 0)
        return {salida, {}};
    if (status == 1) // the helper's own failure text
        return Leido<std::string>::fallo(salida.empty() ? "El libro .xls no se pudo leer."
                                                        : salida);
    return Leido<std::string>::fallo("El libro .xls está dañado y no se pudo leer.");
}

bool lector_disponible() {
    std::error_code ec;
    // The error_code overload keeps this from throwing. Any filesystem error counts as no helper,
    // which falls back to reading in this process.
    return std::filesystem::exists(get_app_dir() / "xls_lector", ec);
}

} // namespace

Leido<std::vector<std::string>> hojas_xls(const std::string& path) {
    if (!lector_disponible())
        return hojas_xls_directo(path);
    // The helper answers --hojas with a JSON array of sheet names.
    auto r = ejecutar_lector({"--hojas", path});
    if (!r.ok())
        return Leido<std::vector<std::string>>::fallo(r.error);
    try {
        return {nlohmann::json::parse(*r.valor).get<std::vector<std::string>>(), {}};
    } catch (const std::exception& e) {
        return Leido<std::vector<std::string>>::fallo(
            std::string("Respuesta ilegible del lector .xls: ") + e.what());
    }
}

Leido<TablaContactos> leer_hoja_xls(const std::string& path, const std::string& hoja,
                                    std::optional<std::size_t> max_filas) {
    if (!lector_disponible())
        return leer_hoja_xls_directo(path, hoja, max_filas);
    // The row cap is passed only when set, as a fourth argument after path and sheet.
    std::vector<std::string> args = {"--hoja", path, hoja};
    if (max_filas)
        args.push_back(std::to_string(*max_filas));
    auto r = ejecutar_lector(args);
    if (!r.ok())
        return Leido<TablaContactos>::fallo(r.error);
    return tabla_de_json(*r.valor);
}

} // namespace velmora
