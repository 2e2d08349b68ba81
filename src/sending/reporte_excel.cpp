/*
 * The sheet part of the source workbook is edited as a pugixml DOM held in Estado across calls.
 * abrir_reporte_excel picks the sheet, notes which shared strings are empty, and loads the part.
 * marcar_fila_enviada then adds a stamp cell, widens spans and dimension, and calls guardar.
 * guardar serializes the DOM and swaps that single entry into the zip with libzip. A failed save
 * leaves the stamp in the DOM, so the next successful save writes it too.
 */
#include "sending/reporte_excel.hpp"

#include "app/log.hpp"
#include "app/tiempo.hpp"
#include "contacts/lector_xlsx.hpp"
#include "contacts/ooxml.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>
#include <sys/stat.h>
#include <zip.h>

namespace velmora {

using ooxml::es;
using ooxml::hijo;

namespace {

// Everything in the sheet part is kept: declaration, comments, processing instructions and
// whitespace; no entity beyond the XML ones is expanded.
constexpr unsigned FLAGS = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                           pugi::parse_pi | pugi::parse_ws_pcdata;

// The time is formatted as local time.
std::string hora(std::chrono::system_clock::time_point t) {
    return formato_local(t, "%H:%M:%S");
}

// The 1-based column of a cell: its reference, or the one after the previous cell.
std::size_t columna_de(const pugi::xml_node& c, std::size_t anterior) {
    // parsear_referencia's column is taken here as 0-based, so "C5" yields 3. A cell with a
    // missing or unparsable r follows the previous one.
    std::size_t col = 0, fila = 0;
    if (const auto ref = c.attribute("r"); ref && parsear_referencia(ref.value(), col, fila))
        return col + 1;
    return anterior + 1;
}

// The serialized sheet is collected in memory so it can be handed to libzip as a buffer.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

} // namespace

// Letters are produced in bijective base 26. Trace for 28: (27 % 26) = 1 gives 'B', then column 1
// gives 'A', so the result is "AB". Column 0 yields "".
std::string letras_columna(std::size_t columna) {
    std::string s;
    while (columna > 0) {
        const std::size_t r = (columna - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + r));
        columna = (columna - 1) / 26;
    }
    return s;
}

struct ReporteExcel::Estado {
    std::string path;
    std::string hoja;
    std::string parte;
    std::string prefijo; // "x:" when the sheet's elements carry one
    pugi::xml_document doc;
    // The vector is indexed by shared-string position, and only emptiness is kept, not the text.
    std::vector<bool> compartida_vacia; // shared strings that are the empty text
    std::size_t ultima_escrita = 0;
};

ReporteExcel::ReporteExcel(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
ReporteExcel::~ReporteExcel() = default;

const std::string& ReporteExcel::hoja() const {
    return e_->hoja;
}
std::size_t ReporteExcel::ultima_columna_escrita() const {
    return e_->ultima_escrita;
}

std::unique_ptr<ReporteExcel> ReporteExcel::abrir_reporte_excel(const std::string& path,
                                                                const std::string& hoja) {
    // Every failure path logs and returns nullptr, so the caller never receives a partly built
    // report.
    auto fallar = [](const std::string& error) -> std::unique_ptr<ReporteExcel> {
        registrar_log("[REPORTE] No se pudo abrir el Excel para registrar el estado del envío: " +
                      error);
        return nullptr;
    };
    auto libro = LibroXlsx::abrir(path);
    if (!libro.ok())
        return fallar(libro.error);
    const auto& hojas = libro.valor->hojas();
    if (hojas.empty())
        return fallar("el libro no tiene hojas");
    std::string elegida = hoja;
    // An unknown name falls back to the active sheet, and hoja() reports the one actually used.
    if (std::find(hojas.begin(), hojas.end(), hoja) == hojas.end())
        elegida = hojas[libro.valor->hoja_activa()];
    auto e = std::make_unique<Estado>();
    e->path = path;
    e->hoja = elegida;
    e->parte = libro.valor->parte_de_hoja(elegida);
    const auto& zip = *libro.valor->zip();
    const auto textos = ooxml::textos_compartidos(zip);
    if (!textos.ok())
        return fallar(textos.error);
    for (const auto& t : *textos.valor)
        e->compartida_vacia.push_back(t.empty());
    auto xml = zip.leer(e->parte);
    if (!xml.ok())
        return fallar(xml.error);
    const auto res =
        e->doc.load_buffer(xml.valor->data(), xml.valor->size(), FLAGS, pugi::encoding_utf8);
    if (!res)
        return fallar(std::string("la hoja no es XML válido: ") + res.description());
    // A root such as "x:worksheet" yields "x:", and a root without a colon leaves the prefix
    // empty. New row, cell and text elements carry it so they match the existing elements.
    const char* raiz = e->doc.document_element().name();
    if (const char* colon = std::strrchr(raiz, ':'))
        e->prefijo.assign(raiz, colon + 1);
    // This is checked once here, so marcar_fila_enviada uses sheetData without testing it.
    if (!hijo(e->doc.document_element(), "sheetData"))
        return fallar("la hoja no tiene sheetData");
    return std::unique_ptr<ReporteExcel>(new ReporteExcel(std::move(e)));
}

bool ReporteExcel::marcar_fila_enviada(std::size_t p, const std::string& num,
                                       std::chrono::system_clock::time_point ahora) {
    // p counts data rows from 0 and the header occupies row 1, so p = 0 stamps sheet row 2.
    const std::size_t fila_excel = p + 2;
    const std::string pref = e_->prefijo;
    const auto raiz = e_->doc.document_element();
    auto datos = hijo(raiz, "sheetData");

    // The row, created in its sorted place when missing.
    pugi::xml_node fila;
    pugi::xml_node siguiente;
    std::size_t r_actual = 0;
    // Rows without r are numbered one past the previous row. The scan stops at the match or at the
    // first higher row, which becomes the insertion point and keeps rows ascending. Otherwise the
    // row is appended.
    for (auto row = datos.first_child(); row; row = row.next_sibling()) {
        if (!es(row, "row"))
            continue;
        r_actual = row.attribute("r") ? row.attribute("r").as_ullong() : r_actual + 1;
        if (r_actual == fila_excel) {
            fila = row;
            break;
        }
        if (r_actual > fila_excel) {
            siguiente = row;
            break;
        }
    }
    if (!fila) {
        fila = siguiente ? datos.insert_child_before((pref + "row").c_str(), siguiente)
                         : datos.append_child((pref + "row").c_str());
        fila.append_attribute("r") = static_cast<unsigned long long>(fila_excel);
    }

    // The last cell of the row that holds a value (number, formula, text, even blanks).
    std::size_t ultima_col = 0, col_actual = 0;
    // A cell counts when it has a formula, inline text that is not empty, or a v. For t="s", that
    // v must point at a non-empty or out-of-range shared string; otherwise its text must be
    // non-empty. Style-only cells are ignored.
    for (auto c = fila.first_child(); c; c = c.next_sibling()) {
        if (!es(c, "c"))
            continue;
        const std::size_t col = col_actual = columna_de(c, col_actual);
        const auto v = hijo(c, "v");
        const auto is = hijo(c, "is");
        bool valor = static_cast<bool>(hijo(c, "f"));
        if (v) {
            if (std::strcmp(c.attribute("t").value(), "s") == 0) {
                // Unparsable index text reads as 0.
                const std::size_t idx = v.text().as_ullong(0);
                valor = valor || idx >= e_->compartida_vacia.size() || !e_->compartida_vacia[idx];
            } else {
                valor = valor || *v.text().get() != '\0';
            }
        }
        if (is)
            valor = valor || !ooxml::texto_item(is).empty();
        if (valor)
            ultima_col = std::max(ultima_col, col);
    }
    // The stamp goes one past the last valued column, and gaps before it are not filled. For
    // example, values in A and B with C style-only puts the stamp in C.
    const std::size_t destino = ultima_col + 1;
    const std::string ref = letras_columna(destino) + std::to_string(fila_excel);

    // The stamp cell: an existing style-only cell keeps its style; otherwise a new cell in place.
    pugi::xml_node celda;
    pugi::xml_node antes_de;
    col_actual = 0;
    // This second scan finds the cell already at destino, or the first cell beyond it, before
    // which a new one is inserted.
    for (auto c = fila.first_child(); c; c = c.next_sibling()) {
        if (!es(c, "c"))
            continue;
        const std::size_t col = col_actual = columna_de(c, col_actual);
        if (col == destino) {
            celda = c;
            break;
        }
        if (col > destino) {
            antes_de = c;
            break;
        }
    }
    if (celda) {
        // The children are removed but the attributes are kept, so an existing style survives
        // while t is forced to inlineStr.
        while (auto h = celda.first_child())
            celda.remove_child(h);
    } else {
        celda = antes_de ? fila.insert_child_before((pref + "c").c_str(), antes_de)
                         : fila.append_child((pref + "c").c_str());
        celda.append_attribute("r") = ref.c_str();
    }
    if (auto t = celda.attribute("t"))
        t.set_value("inlineStr");
    else
        celda.append_attribute("t") = "inlineStr";
    celda.append_child((pref + "is").c_str()).append_child((pref + "t").c_str()).text() =
        ("msj enviado a las " + hora(ahora)).c_str();
    e_->ultima_escrita = destino;

    // Keep the row's span hint and the sheet's dimension true.
    if (auto spans = fila.attribute("spans")) {
        const std::string s = spans.value();
        const auto dos = s.find(':');
        if (dos != std::string::npos && std::stoul(s.substr(dos + 1)) < destino)
            spans.set_value((s.substr(0, dos + 1) + std::to_string(destino)).c_str());
    }
    // The start of the dimension is kept. The end column rises to at least destino and the end row
    // to at least fila_excel. For example, "A1:D10" with a stamp at E12 becomes "A1:E12", and a
    // single "A1" is used as both ends.
    if (auto dim = hijo(raiz, "dimension")) {
        const std::string refdim = dim.attribute("ref").value();
        std::size_t c1 = 0, r1 = 1, c2 = 0, r2 = 1;
        const auto dos = refdim.find(':');
        const std::string a = refdim.substr(0, dos),
                          b = dos == std::string::npos ? a : refdim.substr(dos + 1);
        if (parsear_referencia(a.c_str(), c1, r1) && parsear_referencia(b.c_str(), c2, r2)) {
            c2 = std::max(c2 + 1, destino);
            r2 = std::max(r2, fila_excel);
            dim.attribute("ref").set_value(
                (a + ":" + letras_columna(c2) + std::to_string(r2)).c_str());
        }
    }
    // On failure the stamp stays in the DOM and is written by the next successful save.
    const std::string error = guardar();
    if (!error.empty()) {
        registrar_log("[REPORTE] No se pudo registrar el estado en el Excel para " + num + ": " +
                      error);
        return false;
    }
    return true;
}

// The empty string means success, and any other return is the error text. The file must still
// exist and carry at least one write bit (0222) before the archive is opened.
std::string ReporteExcel::guardar() {
    struct stat st {};
    if (::stat(e_->path.c_str(), &st) != 0)
        return "el archivo ya no existe: " + e_->path;
    if ((st.st_mode & 0222) == 0)
        return "el archivo es de solo lectura";
    StringWriter w;
    e_->doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    int err = 0;
    zip_t* za = zip_open(e_->path.c_str(), 0, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string detalle = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return detalle;
    }
    const zip_int64_t idx = zip_name_locate(za, e_->parte.c_str(), 0);
    // No source is built when the part name is missing from the archive. With freep 0, libzip does
    // not own w.out, which stays in scope until zip_close has read it.
    zip_source_t* src = idx < 0 ? nullptr : zip_source_buffer(za, w.out.data(), w.out.size(), 0);
    if (!src || zip_file_replace(za, static_cast<zip_uint64_t>(idx), src, 0) < 0) {
        const std::string detalle = zip_strerror(za);
        if (src)
            zip_source_free(src);
        // zip_discard closes the archive without writing, leaving the file on disk untouched.
        zip_discard(za);
        return detalle;
    }
    // The sheet is rewritten on every stamp: the fastest deflate level keeps a long sheet's
    // save short while still compressing it well. (ZIP_CM_DEFAULT, which is deflate: asking for
    // the method the entry already has would make libzip drop the level.)
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFAULT, 1);
    // libzip writes a new file beside the old one and renames it over it; unchanged entries
    // are copied without recompression.
    if (zip_close(za) < 0) {
        const std::string detalle = zip_strerror(za);
        zip_discard(za);
        return detalle;
    }
    ::chmod(e_->path.c_str(), st.st_mode & 07777);
    return {};
}

} // namespace velmora
