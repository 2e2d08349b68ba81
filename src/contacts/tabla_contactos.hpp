#pragma once
// The contact table: column names in order, rows of optional texts, each row with its
// position in the source (an Excel row at position p is sheet row p + 2).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

using Celda = std::optional<std::string>;

struct FilaContacto {
    std::size_t pos = 0;
    std::vector<Celda> celdas;
};

struct TablaContactos {
    std::vector<std::string> columnas;
    std::vector<FilaContacto> filas;
};

// A reader's outcome: the value, or a failure text meant for the user.
template <typename T> struct Leido {
    std::optional<T> valor;
    std::string error;
    bool ok() const { return valor.has_value(); }
    static Leido fallo(std::string texto) { return Leido{std::nullopt, std::move(texto)}; }
};

// Header cells as distinct names in order: an empty cell becomes "Unnamed: {i}" ({i} its
// 0-based column), a repeated name gets ".1", ".2"... as the tabular tools do.
std::vector<std::string> nombres_de_columnas(const std::vector<Celda>& cabecera);

// Builds a table from raw rows (the first is the header). Rows are padded to the widest row;
// `conservar_vacias` keeps fully blank rows (Excel) or drops them (Google Sheets); positions
// always count from the row below the header.
TablaContactos construir_tabla(std::vector<std::vector<Celda>> filas, bool conservar_vacias);

// "a, b, c, d, e, f... (+2)": the first 6 names, and how many more there are.
std::string vista_previa_columnas(const std::vector<std::string>& columnas);

} // namespace velmora
