#pragma once
// What the legacy .xls reader (freexl) leaves out: the cached results of formula cells and
// true/false cells. Read straight from the workbook stream (BIFF8 inside an OLE container).
#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace velmora {

// (0-based row, 0-based column) -> the cell as text, rendered like every other cell.
using CeldasBiff = std::map<std::pair<std::size_t, std::size_t>, std::string>;

// The formula results and booleans of one sheet; empty when the file cannot be read this way
// (the caller keeps what freexl gave).
CeldasBiff formulas_y_booleanos_xls(const std::string& path, const std::string& hoja);

} // namespace velmora
