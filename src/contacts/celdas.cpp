/*
 * Holds the text rendering shared by the spreadsheet readers. It classifies a number format as a
 * number, a date, a time or both, writes numbers in fixed notation, and turns serial values into
 * dd/mm/YYYY and HH:MM:SS text. A reader classifies the cell's format first, then passes the value
 * and that kind to texto_numero or texto_fecha_serial.
 */
#include "contacts/celdas.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmora {

// Built-in ids are classified by the ranges below. Ids under 164 that fall outside every range are
// numbers, as is any id whose code is empty.
TipoFormato clasificar_formato(int id, std::string_view codigo) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58))
        return TipoFormato::Fecha;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || (id >= 45 && id <= 47))
        return TipoFormato::Hora;
    if (id == 22)
        return TipoFormato::FechaHora;
    if (id < 164 || codigo.empty())
        return TipoFormato::Numero;
    // Custom code: look at the first section, outside quotes, brackets and escapes.
    bool fecha = false, hora = false, m = false;
    bool en_comillas = false;
    int corchetes = 0;
    for (std::size_t i = 0; i < codigo.size(); ++i) {
        const char c = codigo[i];
        if (c == ';' && !en_comillas && corchetes == 0)
            break;
        if (c == '"') {
            en_comillas = !en_comillas;
            continue;
        }
        if (en_comillas)
            continue;
        // A backslash, underscore or asterisk consumes the next character, so \d or _y never count
        // as date letters.
        if (c == '\\' || c == '_' || c == '*') {
            ++i;
            continue;
        }
        if (c == '[') {
            // [h], [mm], [ss] are elapsed times; [Red], [$-409] are not.
            const auto fin = codigo.find(']', i);
            // Only a leading h or s, or a run made entirely of m letters, counts as elapsed time.
            // For example, [mm] counts but [m2] does not.
            const std::string_view dentro =
                codigo.substr(i + 1, fin == std::string_view::npos ? 0 : fin - i - 1);
            if (!dentro.empty() &&
                (dentro[0] == 'h' || dentro[0] == 'H' || dentro[0] == 's' || dentro[0] == 'S' ||
                 ((dentro[0] == 'm' || dentro[0] == 'M') &&
                  dentro.find_first_not_of("mM") == std::string_view::npos)))
                hora = true;
            // An unclosed bracket ends the scan once its contents have been checked.
            if (fin == std::string_view::npos)
                break;
            i = fin;
            continue;
        }
        switch (c) {
        case 'd':
        case 'D':
        case 'y':
        case 'Y':
            fecha = true;
            break;
        case 'h':
        case 'H':
        case 's':
        case 'S':
            hora = true;
            break;
        case 'm':
        case 'M':
            m = true;
            break;
        default:
            break;
        }
    }
    // m alone is ambiguous: with no hour or second in the section it is read as a month. So mm/yy
    // is a date, while mm:ss is a time.
    if (m && !hora)
        fecha = true;
    if (fecha && hora)
        return TipoFormato::FechaHora;
    if (fecha)
        return TipoFormato::Fecha;
    if (hora)
        return TipoFormato::Hora;
    return TipoFormato::Numero;
}

std::string texto_numero(double v) {
    if (!std::isfinite(v))
        return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    if (v == 0)
        return "0";
    char buf[400];
    // Fixed format with no precision gives the shortest text that reads back to the same double.
    // For example, 8095551234.0 prints as 8095551234 and 0.1 prints as 0.1.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string texto_fecha_serial(double serial, bool fecha1904, TipoFormato tipo) {
    // Whole seconds, rounded, as spreadsheet tools show them.
    long long segundos = std::llround(serial * 86400.0);
    // Values are rounded to whole seconds first, so 0.99999999 of a day becomes the next midnight
    // instead of 23:59:59.
    long long dias = segundos / 86400;
    long long resto = segundos % 86400;
    // Division truncates toward zero, so a negative remainder is moved up into range and one day
    // is taken off. For example, -0.25 gives day -1 at 18:00:00.
    if (resto < 0) {
        resto += 86400;
        --dias;
    }
    char hora[32];
    std::snprintf(hora, sizeof hora, "%02lld:%02lld:%02lld", resto / 3600, (resto / 60) % 60,
                  resto % 60);
    if (tipo == TipoFormato::Hora) {
        // For example, serial 1.5 as a time prints 36:00:00.
        if (dias > 0) { // an elapsed time beyond one day: total hours
            std::snprintf(hora, sizeof hora, "%02lld:%02lld:%02lld", dias * 24 + resto / 3600,
                          (resto / 60) % 60, resto % 60);
        }
        return hora;
    }
    // Days from the epoch: 1899-12-30 in the 1900 system (serial 60 is the phantom 29 Feb 1900).
    long long civil = fecha1904 ? dias + 1462 : dias;
    // 1904 serials are moved 1462 days onto the 1900 count. In the 1900 system, serials below 60
    // get one extra day, so serial 1 becomes 01/01/1900.
    if (!fecha1904 && dias < 60)
        civil += 1;
    // civil days since 1899-12-30 -> Y-M-D (Howard Hinnant's algorithm on days since 1970-01-01).
    long long z = civil - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned mo = mp < 10 ? mp + 3 : mp - 9;
    // The algorithm's year starts in March, so January and February belong to the next calendar
    // year.
    y += mo <= 2;
    char fecha[32];
    std::snprintf(fecha, sizeof fecha, "%02u/%02u/%04lld", d, mo, y);
    if (tipo == TipoFormato::Fecha)
        return fecha;
    return std::string(fecha) + " " + hora;
}

} // namespace velmora
