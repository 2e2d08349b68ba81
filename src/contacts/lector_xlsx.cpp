/*
 * Reads one sheet of an .xlsx workbook into a contact table. LibroXlsx::abrir opens the zip and
 * maps each sheet name to its part path through the workbook relationships. leer_hoja then loads
 * shared strings and style number formats, and streams the sheet part in inflated chunks. Each
 * chunk is cut at the last complete row and parsed as an XML fragment. Cell types and formats are
 * turned into display text, and the sheet, row and cell size limits are enforced along the way.
 * Rows past the requested cap stop the stream early.
 */
#include "contacts/lector_xlsx.hpp"

#include "app/text_util.hpp"
#include "contacts/celdas.hpp"
#include "contacts/ooxml.hpp"

#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <unordered_map>

namespace velmora {

using namespace ooxml;

namespace {

// Upper bounds on row number, column count and characters per cell; going past any of them fails
// the read.
constexpr std::size_t MAX_FILAS = 1048576;
constexpr std::size_t MAX_COLUMNAS = 16384;
constexpr std::size_t MAX_CARACTERES_CELDA = 32767;

// Relationship targets are relative to xl/ unless absolute. For example, "worksheets/sheet1.xml"
// gives "xl/worksheets/sheet1.xml", "/xl/a.xml" gives "xl/a.xml", and each leading "../" drops the
// xl/ base, so "../a.xml" gives "a.xml".
std::string resolver_destino(const std::string& target) {
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    std::string t = target;
    std::string base = "xl/";
    while (t.rfind("../", 0) == 0) {
        t = t.substr(3);
        base.clear();
    }
    return base + t;
}

} // namespace

// Accepts only upper-case letters followed by a positive row number and nothing else. "AB12" gives
// c = 1·26 + 2 = 28, so col 27 (0-based) and fila 12 (1-based). Letters past MAX_COLUMNAS, a
// missing row number, row 0 and trailing characters all return false.
bool parsear_referencia(const char* ref, std::size_t& col, std::size_t& fila) {
    std::size_t c = 0, i = 0;
    while (ref[i] >= 'A' && ref[i] <= 'Z') {
        c = c * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
        if (c > MAX_COLUMNAS)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    std::size_t r = 0;
    const char* start = ref + i;
    const auto res = std::from_chars(start, start + std::strlen(start), r);
    if (res.ec != std::errc() || *res.ptr != '\0' || r == 0 || r > MAX_FILAS)
        return false;
    col = c - 1;
    fila = r;
    return true;
}

Leido<LibroXlsx> LibroXlsx::abrir(const std::string& path) {
    auto zip = ZipArchivo::abrir(path);
    if (!zip.ok())
        return Leido<LibroXlsx>::fallo(zip.error);
    LibroXlsx libro;
    libro.zip_ = *zip.valor;
    // Only xl/workbook.xml is required. Without the relationships part, every sheet ends up with
    // an empty part path, and leer_hoja reports it as missing.
    if (!libro.zip_->tiene("xl/workbook.xml"))
        return Leido<LibroXlsx>::fallo(
            "El archivo no es un libro de Excel: falta la parte xl/workbook.xml.");
    std::string buf_wb, buf_rels;
    auto wb = cargar_xml(*libro.zip_, "xl/workbook.xml", buf_wb);
    if (!wb.ok())
        return Leido<LibroXlsx>::fallo(wb.error);
    std::unordered_map<std::string, std::string> destinos;
    if (libro.zip_->tiene("xl/_rels/workbook.xml.rels")) {
        auto rels = cargar_xml(*libro.zip_, "xl/_rels/workbook.xml.rels", buf_rels);
        if (!rels.ok())
            return Leido<LibroXlsx>::fallo(rels.error);
        for (auto r = (*rels.valor)->document_element().first_child(); r; r = r.next_sibling())
            destinos[r.attribute("Id").value()] = resolver_destino(r.attribute("Target").value());
    }
    const auto raiz = (*wb.valor)->document_element();
    libro.fecha1904_ = hijo(raiz, "workbookPr").attribute("date1904").as_bool();
    libro.activa_ = hijo(hijo(raiz, "bookViews"), "workbookView").attribute("activeTab").as_uint(0);
    // hojas_ and partes_ grow together, one entry per sheet element, so an index into one matches
    // the other.
    for (auto s = hijo(raiz, "sheets").first_child(); s; s = s.next_sibling()) {
        if (!es(s, "sheet"))
            continue;
        const std::string rid = atributo_local(s, "id").value();
        const auto it = destinos.find(rid);
        libro.hojas_.push_back(s.attribute("name").value());
        libro.partes_.push_back(it == destinos.end() ? std::string() : it->second);
    }
    // An activeTab past the last sheet falls back to the first.
    if (libro.activa_ >= libro.hojas_.size())
        libro.activa_ = 0;
    return {std::move(libro), {}};
}

std::string LibroXlsx::parte_de_hoja(const std::string& nombre) const {
    // The first sheet with that name wins. An empty result, whether for an unknown name or an
    // unresolved relationship, means "no such sheet" to leer_hoja.
    for (std::size_t i = 0; i < hojas_.size(); ++i)
        if (hojas_[i] == nombre)
            return partes_[i];
    return {};
}

Leido<TablaContactos> LibroXlsx::leer_hoja(const std::string& nombre,
                                           std::optional<std::size_t> max_filas) const {
    using R = Leido<TablaContactos>;
    const std::string parte = parte_de_hoja(nombre);
    if (parte.empty())
        return R::fallo("No existe la hoja '" + nombre + "' en el libro.");

    // Shared strings and number formats, when the workbook has them.
    auto textos = textos_compartidos(*zip_);
    if (!textos.ok())
        return R::fallo(textos.error);
    const std::vector<std::string>& compartidas = *textos.valor;
    // Entry i classifies the cellXfs style i, which is what a cell's s attribute indexes. Without
    // styles.xml the list is empty and every number is shown as a plain number.
    std::vector<TipoFormato> formato_xf;
    if (zip_->tiene("xl/styles.xml")) {
        std::string buf;
        auto st = cargar_xml(*zip_, "xl/styles.xml", buf);
        if (!st.ok())
            return R::fallo(st.error);
        const auto raiz = (*st.valor)->document_element();
        std::unordered_map<int, std::string> codigos;
        for (auto f = hijo(raiz, "numFmts").first_child(); f; f = f.next_sibling())
            codigos[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
        for (auto xf = hijo(raiz, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
            const int id = xf.attribute("numFmtId").as_int();
            const auto it = codigos.find(id);
            formato_xf.push_back(
                clasificar_formato(id, it == codigos.end() ? std::string_view() : it->second));
        }
    }

    std::vector<std::vector<Celda>> filas;
    std::size_t ultima_con_valor = 0;
    std::size_t fila_actual = 0;
    std::size_t ancho_habitual = 0;
    // Rows numbered up to max_filas + 1 are kept; without a cap, the limit is the row limit.
    const std::size_t limite = max_filas ? *max_filas + 1 : MAX_FILAS;
    bool terminado = false;
    std::string error;

    auto procesar_fila = [&](const pugi::xml_node& row) -> bool {
        const auto ra = row.attribute("r");
        // A row without r takes the next number after the previous row.
        fila_actual = ra ? ra.as_ullong() : fila_actual + 1;
        if (fila_actual == 0 || fila_actual > MAX_FILAS) {
            error = "La hoja tiene una fila fuera de rango.";
            return false;
        }
        // The first row past the cap ends the whole read. This relies on the part listing rows in
        // increasing order.
        if (fila_actual > limite) {
            terminado = true;
            return true;
        }
        std::size_t col_actual = static_cast<std::size_t>(-1);
        // Rows are usually as wide as the one before: size them once.
        if (filas.size() < fila_actual) {
            // The vector grows to the row number, so skipped rows become empty rows. The new row
            // is reserved to the widest row seen so far.
            filas.resize(fila_actual);
            filas.back().reserve(ancho_habitual);
        }
        for (auto c = row.first_child(); c; c = c.next_sibling()) {
            if (!es(c, "c"))
                continue;
            // A cell without r sits in the column after the previous cell. A cell with r may also
            // name a different row than its parent.
            std::size_t col = col_actual + 1, fila_ref = fila_actual;
            const char* ref = "";
            const char* t = "";
            unsigned xf = 0;
            for (auto a = c.first_attribute(); a; a = a.next_attribute()) {
                const char* n = a.name();
                if (n[0] == 'r' && n[1] == '\0')
                    ref = a.value();
                else if (n[0] == 't' && n[1] == '\0')
                    t = a.value();
                else if (n[0] == 's' && n[1] == '\0')
                    xf = a.as_uint(0);
            }
            if (*ref && !parsear_referencia(ref, col, fila_ref)) {
                error = std::string("Referencia de celda no válida: ") + ref;
                return false;
            }
            col_actual = col;
            if (col >= MAX_COLUMNAS) {
                error = "La hoja tiene una columna fuera de rango.";
                return false;
            }
            const auto v = hijo(c, "v");
            std::optional<std::string> texto;
            if (t[0] == 's' && t[1] == '\0') {
                if (v) {
                    // A missing or unparsable index defaults to the largest value, so it fails the
                    // range check below.
                    const std::size_t idx = v.text().as_ullong(static_cast<unsigned long long>(-1));
                    if (idx >= compartidas.size()) {
                        error = "Índice de texto compartido no válido en la celda " +
                                std::string(ref) + ".";
                        return false;
                    }
                    texto = compartidas[idx];
                }
            } else if (std::strcmp(t, "inlineStr") == 0) {
                if (const auto is = hijo(c, "is"))
                    texto = texto_item(is);
            } else if (t[0] == 'b' && t[1] == '\0') {
                if (v)
                    texto = std::strcmp(v.text().get(), "1") == 0 ? "TRUE" : "FALSE";
            } else if (std::strcmp(t, "str") == 0 || (t[0] == 'e' && t[1] == '\0')) {
                if (v)
                    texto = v.text().get();
            } else if (t[0] == 'd' && t[1] == '\0') {
                if (v) {
                    const std::string iso = v.text().get();
                    texto = iso.size() >= 10
                                ? iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4)
                                : iso;
                }
            } else if (v) {
                const char* s = v.text().get();
                double num = 0;
                // Text that is not a number is kept as written. A number goes through its style,
                // which is either plain or a date, time or date-time serial counted from the 1900
                // or 1904 base.
                const auto res = std::from_chars(s, s + std::strlen(s), num);
                if (res.ec != std::errc()) {
                    texto = s;
                } else {
                    const TipoFormato tipo =
                        xf < formato_xf.size() ? formato_xf[xf] : TipoFormato::Numero;
                    texto = tipo == TipoFormato::Numero ? texto_numero(num)
                                                        : texto_fecha_serial(num, fecha1904_, tipo);
                }
            }
            // Empty results leave the cell absent, as in the .xls reader.
            if (!texto || texto->empty())
                continue;
            // The byte size is checked first because it is never below the code-point count, so
            // only long cells are counted.
            if (texto->size() > MAX_CARACTERES_CELDA &&
                contar_code_points(*texto) > MAX_CARACTERES_CELDA) {
                error = "La celda " + std::string(ref) + " supera el máximo de 32.767 caracteres.";
                return false;
            }
            // A cell whose own reference lies past the cap is dropped, but the row still
            // continues.
            if (fila_ref > limite)
                continue;
            if (filas.size() < fila_ref)
                filas.resize(fila_ref);
            auto& f = filas[fila_ref - 1];
            if (f.size() <= col)
                f.resize(col + 1);
            f[col] = std::move(texto);
            ancho_habitual = std::max(ancho_habitual, f.size());
            // ultima_con_valor lets trailing empty rows be trimmed at the end.
            ultima_con_valor = std::max(ultima_con_valor, fila_ref);
        }
        return true;
    };

    // The sheet is parsed as it inflates, in slices of whole rows, so memory stays small
    // however long the sheet is; each slice is a well-formed fragment of <row> elements.
    std::string ventana;
    bool dentro = false, fin_datos = false;
    pugi::xml_document doc;
    // Position just past the last "</row>" or "</prefix:row>" in [0, hasta), or npos.
    auto ultimo_fin_de_fila = [&](std::size_t hasta) {
        // Searches backwards for "row>" and walks back over any namespace prefix such as "x:". It
        // accepts the match only when "</" comes just before, so "<row>" and "</sheetData>" are
        // never taken. For example, "…</x:row>" returns the index just past its '>'.
        std::size_t k = hasta;
        while (k != 0) {
            k = ventana.rfind("row>", k - 1);
            if (k == std::string::npos)
                return std::string::npos;
            std::size_t a = k;
            while (a > 0 && ventana[a - 1] != '<' && ventana[a - 1] != '>' &&
                   ventana[a - 1] != ' ' && ventana[a - 1] != '/')
                --a;
            if (a >= 2 && ventana[a - 1] == '/' && ventana[a - 2] == '<')
                return k + 4;
            if (k == 0)
                break;
        }
        return std::string::npos;
    };
    auto procesar_hasta = [&](std::size_t corte) -> bool {
        if (corte == 0)
            return true;
        // pugixml parses the first corte bytes in place and its nodes point into ventana. The rows
        // are therefore processed before the erase below discards those bytes.
        const auto res = doc.load_buffer_inplace(
            ventana.data(), corte, XML_FLAGS | pugi::parse_fragment, pugi::encoding_utf8);
        if (!res) {
            error = "La parte " + parte + " del libro no es XML válido: " + res.description();
            return false;
        }
        for (auto row = doc.first_child(); row && !terminado; row = row.next_sibling())
            if (row.type() == pugi::node_element && es(row, "row") && !procesar_fila(row))
                return false;
        ventana.erase(0, corte);
        return true;
    };
    bool fallo = false;
    const auto leida =
        zip_->leer_por_trozos(parte, MAX_PARTE_BYTES, [&](const char* datos, std::size_t n) {
            ventana.append(datos, n);
            // Finds the sheetData start tag, with or without prefix, skipping the closing tag.
            // Until its '>' has arrived, the callback returns true to keep reading. A self-closing
            // sheetData means there are no rows, so reading stops.
            if (!dentro) {
                std::size_t k = ventana.find("sheetData");
                while (k != std::string::npos && k > 0 && ventana[k - 1] != '<' &&
                       ventana[k - 1] != ':')
                    k = ventana.find("sheetData", k + 1);
                const std::size_t gt = k == std::string::npos ? k : ventana.find('>', k);
                if (gt == std::string::npos)
                    return true; // the start tag is not complete yet
                dentro = true;
                fin_datos = ventana[gt - 1] == '/';
                ventana.erase(0, gt + 1);
                if (fin_datos)
                    return false;
            }
            // Where the rows end, once the closing tag has arrived.
            std::size_t limite_datos = ventana.size();
            // A closing tag counts only when "</" precedes it, after any prefix is stepped over.
            // limite_datos then points at its '<', so the fragment holds rows only.
            for (std::size_t k = ventana.find("sheetData>"); k != std::string::npos;
                 k = ventana.find("sheetData>", k + 1)) {
                std::size_t b = k;
                if (b > 0 && ventana[b - 1] == ':') { // a prefixed closing tag: </x:sheetData>
                    --b;
                    while (b > 0 && ventana[b - 1] != '/' && ventana[b - 1] != '<' &&
                           ventana[b - 1] != '>')
                        --b;
                }
                if (b >= 2 && ventana[b - 1] == '/' && ventana[b - 2] == '<') {
                    limite_datos = b - 2;
                    fin_datos = true;
                    break;
                }
            }
            // Before the end tag arrives, only complete rows are parsed and the unfinished tail
            // waits for the next chunk. If no row has ended yet, npos skips this chunk.
            const std::size_t corte = fin_datos ? limite_datos : ultimo_fin_de_fila(ventana.size());
            if (corte != std::string::npos && !procesar_hasta(corte)) {
                fallo = true;
                return false;
            }
            // Returning false stops inflating once the rows are done, the cap is reached, or a
            // parse failed.
            return !fin_datos && !terminado;
        });
    if (!leida.ok())
        return R::fallo(leida.error);
    if (fallo)
        return R::fallo(error);
    if (!dentro)
        return R::fallo("La hoja no tiene datos legibles (falta sheetData).");
    // The stream ended inside sheetData without reaching the cap.
    if (!fin_datos && !terminado)
        return R::fallo("La parte " + parte +
                        " del libro no es XML válido: termina antes de cerrar sheetData.");
    // Trailing empty rows are trimmed, but at least one row is kept, as in the .xls reader.
    filas.resize(std::max<std::size_t>(ultima_con_valor, 1));
    return {construir_tabla(std::move(filas), /*conservar_vacias=*/true), {}};
}

} // namespace velmora
