#pragma once
// How spreadsheet cell values become text, the same for every reader:
//   numbers   shortest exact decimal, no exponent, no decimal part when whole (8095551234)
//   dates     dd/mm/YYYY            times   HH:MM:SS         both   dd/mm/YYYY HH:MM:SS
//   booleans  TRUE / FALSE          errors  as Excel shows them (#N/A, #DIV/0!...)
#include <string>
#include <string_view>

namespace velmora {

enum class TipoFormato { Numero, Fecha, Hora, FechaHora };

// Classifies a number format by its built-in id and, for custom ones, its format code.
TipoFormato clasificar_formato(int num_fmt_id, std::string_view codigo);

std::string texto_numero(double v);
// An Excel serial date (1900 or 1904 system) rendered by its kind.
std::string texto_fecha_serial(double serial, bool fecha1904, TipoFormato tipo);

} // namespace velmora
