/*
 * Turns raw rows into a named table and formats a short preview of the column names.
 * construir_tabla pads all rows to one width, names the columns from the first row and numbers
 * each later row by its place below the header.
 */
#include "contacts/tabla_contactos.hpp"

#include <algorithm>
#include <set>

namespace velmora {

std::vector<std::string> nombres_de_columnas(const std::vector<Celda>& cabecera) {
    std::vector<std::string> nombres;
    std::set<std::string> usados;
    for (std::size_t i = 0; i < cabecera.size(); ++i) {
        std::string base =
            cabecera[i] && !cabecera[i]->empty() ? *cabecera[i] : "Unnamed: " + std::to_string(i);
        std::string nombre = base;
        // Suffixes climb until one is unused: a header of Tel, blank, Tel, Tel gives Tel, Unnamed:
        // 1, Tel.1, Tel.2.
        for (int k = 1; usados.count(nombre); ++k)
            nombre = base + "." + std::to_string(k);
        usados.insert(nombre);
        nombres.push_back(nombre);
    }
    return nombres;
}

TablaContactos construir_tabla(std::vector<std::vector<Celda>> filas, bool conservar_vacias) {
    TablaContactos t;
    if (filas.empty())
        return t;
    std::size_t ancho = 0;
    for (const auto& f : filas)
        ancho = std::max(ancho, f.size());
    // Short rows are padded with absent cells, so every row matches the header's width.
    for (auto& f : filas)
        f.resize(ancho);
    t.columnas = nombres_de_columnas(filas[0]);
    t.filas.reserve(filas.size() - 1);
    for (std::size_t i = 1; i < filas.size(); ++i) {
        const bool vacia =
            std::all_of(filas[i].begin(), filas[i].end(), [](const Celda& c) { return !c; });
        if (vacia && !conservar_vacias)
            continue;
        // pos is the index below the header even when blank rows were dropped, so positions can
        // skip numbers.
        t.filas.push_back({i - 1, std::move(filas[i])});
    }
    return t;
}

std::string vista_previa_columnas(const std::vector<std::string>& columnas) {
    std::string out;
    for (std::size_t i = 0; i < columnas.size() && i < 6; ++i)
        out += (i ? ", " : "") + columnas[i];
    // With 8 columns, the first six are listed, then "... (+2)".
    if (columnas.size() > 6)
        out += "... (+" + std::to_string(columnas.size() - 6) + ")";
    return out;
}

} // namespace velmora
