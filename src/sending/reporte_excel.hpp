#pragma once
// Status stamps written back into the source workbook: "msj enviado a las HH:MM:SS" in the
// first free cell to the right of a delivered row. Only the stamped sheet part changes; every
// other part of the package is copied as it is (macros of an .xlsm included), and each save
// replaces the file through a temporary file, so a crash never leaves half a workbook.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace velmora {

class ReporteExcel {
public:
    // Opens the workbook for a run: the sheet named `hoja`, else the active sheet. On failure
    // logs "[REPORTE] No se pudo abrir el Excel..." and gives back nullptr.
    static std::unique_ptr<ReporteExcel> abrir_reporte_excel(const std::string& path,
                                                             const std::string& hoja);
    ~ReporteExcel();

    // Stamps data row p (sheet row p + 2) and saves. On failure logs "[REPORTE] No se pudo
    // registrar el estado..." and keeps the stamp pending for the next successful save.
    bool marcar_fila_enviada(
        std::size_t p, const std::string& num,
        std::chrono::system_clock::time_point ahora = std::chrono::system_clock::now());

    const std::string& hoja() const;
    // The stamp's column (1-based) chosen for the last stamp.
    std::size_t ultima_columna_escrita() const;

private:
    struct Estado;
    explicit ReporteExcel(std::unique_ptr<Estado> e);
    std::string guardar();
    std::unique_ptr<Estado> e_;
};

// "A", "B", ..., "Z", "AA"... for a 1-based column number.
std::string letras_columna(std::size_t columna);

} // namespace velmora
