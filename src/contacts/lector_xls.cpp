#include "contacts/lector_xls.hpp"

#include "contacts/celdas.hpp"

#include <cstring>
#include <filesystem>
#include <freexl.h>
#include <fstream>

namespace velmora {

namespace {

class XlsHandle {
public:
    ~XlsHandle() {
        if (h_)
            freexl_close(h_);
    }
    const void* h_ = nullptr;
};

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

Leido<XlsHandle*> abrir(const std::string& path, XlsHandle& h) {
    // Only an OLE container can be a legacy workbook; say what the file is instead.
    {
        std::ifstream in(path, std::ios::binary);
        char magia[8] = {};
        in.read(magia, sizeof magia);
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
    if (freexl_get_info(h.h_, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password != FREEXL_BIFF_PLAIN && password != FREEXL_UNKNOWN)
        return Leido<XlsHandle*>::fallo("El libro está protegido con contraseña. Quita la "
                                        "contraseña en Excel y vuelve a intentarlo.");
    return {&h, {}};
}

// freexl gives dates as "YYYY-MM-DD", date-times as "YYYY-MM-DD HH:MM:SS", times as "HH:MM:SS".
std::string fecha_dmy(const std::string& iso) {
    if (iso.size() < 10)
        return iso;
    std::string out = iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
    if (iso.size() > 10)
        out += iso.substr(10);
    return out;
}

} // namespace

Leido<std::vector<std::string>> hojas_xls(const std::string& path) {
    XlsHandle h;
    auto a = abrir(path, h);
    if (!a.ok())
        return Leido<std::vector<std::string>>::fallo(a.error);
    unsigned int n = 0;
    freexl_get_info(h.h_, FREEXL_BIFF_SHEET_COUNT, &n);
    std::vector<std::string> hojas;
    for (unsigned short i = 0; i < n; ++i) {
        const char* nombre = nullptr;
        if (freexl_get_worksheet_name(h.h_, i, &nombre) == FREEXL_OK && nombre)
            hojas.emplace_back(nombre);
    }
    return {hojas, {}};
}

Leido<TablaContactos> leer_hoja_xls(const std::string& path, const std::string& hoja,
                                    std::optional<std::size_t> max_filas) {
    using R = Leido<TablaContactos>;
    XlsHandle h;
    auto a = abrir(path, h);
    if (!a.ok())
        return R::fallo(a.error);
    unsigned int n = 0;
    freexl_get_info(h.h_, FREEXL_BIFF_SHEET_COUNT, &n);
    int indice = -1;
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
    const unsigned int limite =
        max_filas ? static_cast<unsigned int>(std::min<std::size_t>(filas, *max_filas + 1)) : filas;
    std::vector<std::vector<Celda>> tabla;
    std::size_t ultima = 0;
    for (unsigned int r = 0; r < limite; ++r) {
        std::vector<Celda> fila(columnas);
        bool alguna = false;
        for (unsigned short c = 0; c < columnas; ++c) {
            FreeXL_CellValue v;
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
            if (texto) {
                fila[c] = std::move(texto);
                alguna = true;
            }
        }
        tabla.push_back(std::move(fila));
        if (alguna)
            ultima = r + 1;
    }
    tabla.resize(std::max<std::size_t>(ultima, 1));
    return {construir_tabla(std::move(tabla), /*conservar_vacias=*/true), {}};
}

} // namespace velmora
