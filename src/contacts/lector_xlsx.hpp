#pragma once
// Reader of .xlsx / .xlsm workbooks (libzip + pugixml).
#include "contacts/tabla_contactos.hpp"
#include "contacts/zip_archivo.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// A cell reference such as "AB12" as 0-based column and 1-based row; false when malformed.
bool parsear_referencia(const char* ref, std::size_t& col, std::size_t& fila);

class LibroXlsx {
public:
    static Leido<LibroXlsx> abrir(const std::string& path);

    const std::vector<std::string>& hojas() const { return hojas_; }
    std::size_t hoja_activa() const { return activa_; }
    // The zip part of a sheet (for instance "xl/worksheets/sheet1.xml"); empty when unknown.
    std::string parte_de_hoja(const std::string& nombre) const;
    // Reads a sheet; `max_filas` limits the data rows (the header is always read).
    Leido<TablaContactos> leer_hoja(const std::string& nombre,
                                    std::optional<std::size_t> max_filas = std::nullopt) const;
    const std::shared_ptr<ZipArchivo>& zip() const { return zip_; }

private:
    std::shared_ptr<ZipArchivo> zip_;
    std::vector<std::string> hojas_;
    std::vector<std::string> partes_;
    std::size_t activa_ = 0;
    bool fecha1904_ = false;
};

} // namespace velmora
