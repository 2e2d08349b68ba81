/*
 * Turns CSV text into rows of optional cells, and decodes a downloaded body into UTF-8 according
 * to its declared charset. parsear_csv is a single-pass state machine that tracks whether it is
 * inside quotes and whether the current field was quoted. decodificar_cuerpo picks the decoding
 * from the content type. Both report failure through Leido's fallo with a message meant for the
 * user.
 */
#include "contacts/csv.hpp"

#include "app/log.hpp"
#include "app/text_util.hpp"

#include <algorithm>
#include <cctype>

namespace velmora {

Leido<std::vector<std::vector<Celda>>> parsear_csv(std::string_view t) {
    using R = Leido<std::vector<std::vector<Celda>>>;
    // A leading UTF-8 byte order mark is skipped, so it does not become part of the first field.
    if (t.rfind("\xEF\xBB\xBF", 0) == 0)
        t.remove_prefix(3);
    std::vector<std::vector<Celda>> filas;
    std::vector<Celda> fila;
    std::string campo;
    bool entre_comillas = false, fue_citado = false;
    std::size_t linea = 1, linea_comilla = 0;
    // An empty unquoted field becomes an absent cell, an empty quoted field a default Celda, and
    // anything else a Celda holding the text. For example, a,,"" gives a value, an absent cell and
    // an empty cell.
    auto cerrar_campo = [&] {
        if (campo.empty() && !fue_citado)
            fila.emplace_back(std::nullopt);
        else
            fila.emplace_back(campo.empty() ? Celda() : Celda(campo));
        campo.clear();
        fue_citado = false;
    };
    auto cerrar_fila = [&] {
        cerrar_campo();
        filas.push_back(std::move(fila));
        fila.clear();
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (entre_comillas) {
            if (c == '"') {
                // Inside quotes, a doubled quote stands for one literal quote character.
                if (i + 1 < t.size() && t[i + 1] == '"') {
                    campo += '"';
                    ++i;
                } else {
                    entre_comillas = false;
                }
            } else {
                // A newline inside quotes stays in the field but still advances the line count
                // that error messages use.
                if (c == '\n')
                    ++linea;
                campo += c;
            }
            continue;
        }
        // A quote opens quoting only at the very start of a field; anywhere else it is kept as
        // ordinary text.
        if (c == '"' && campo.empty() && !fue_citado) {
            entre_comillas = fue_citado = true;
            linea_comilla = linea;
        } else if (c == ',') {
            cerrar_campo();
        } else if (c == '\r' || c == '\n') {
            // CRLF counts as a single line break, and a lone CR also ends a row.
            if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                ++i;
            ++linea;
            cerrar_fila();
        } else {
            campo += c;
        }
    }
    if (entre_comillas)
        return R::fallo("El CSV no es válido: comillas sin cerrar desde la línea " +
                        std::to_string(linea_comilla) + ".");
    // Closes a final row that has no trailing newline; text that ends with a newline adds no empty
    // row.
    if (!campo.empty() || fue_citado || !fila.empty())
        cerrar_fila();
    return {std::move(filas), {}};
}

namespace {

// Windows-1252 bytes 0x80-0x9F; the rest is Latin-1.
constexpr unsigned short CP1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

} // namespace

Leido<std::string> decodificar_cuerpo(const std::string& cuerpo, const std::string& content_type) {
    std::string ct = content_type;
    std::transform(ct.begin(), ct.end(), ct.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string charset = "utf-8";
    // For example, text/csv; charset="Windows-1252" yields windows-1252: the type is lowercased,
    // cut at ; or space, and stripped of quotes.
    if (const auto p = ct.find("charset="); p != std::string::npos) {
        charset = ct.substr(p + 8);
        charset = charset.substr(0, charset.find_first_of("; "));
        charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
    }
    // With no charset given, the body is treated as UTF-8 and only passed through console_safe.
    if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii")
        return {console_safe(cuerpo), {}};
    const bool cp1252 = charset == "windows-1252" || charset == "cp1252";
    if (cp1252 || charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1") {
        std::string out;
        out.reserve(cuerpo.size());
        // Each byte becomes one code point, re-encoded as UTF-8. Only the Windows-1252 names remap
        // bytes 0x80 to 0x9F through the table.
        for (unsigned char c : cuerpo)
            agregar_utf8(out, cp1252 && c >= 0x80 && c < 0xA0 ? CP1252[c - 0x80] : c);
        return {out, {}};
    }
    // Any other charset fails instead of being guessed.
    return Leido<std::string>::fallo("La hoja usa una codificación no admitida: " + charset);
}

} // namespace velmora
