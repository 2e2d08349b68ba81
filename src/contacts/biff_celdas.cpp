/*
 * Extracts the cached results of formula cells, and the boolean and error cells, for one named
 * sheet of an .xls file. Cfb parses the compound-file container (header, sector allocation tables
 * and directory) and returns the bytes of the Workbook stream. formulas_y_booleanos_xls then walks
 * that stream's records twice. The first pass covers the global part: it learns the date system,
 * the format codes, the mapping from cell format to format id, and the sheet's start offset. The
 * second pass reads the sheet's records from that offset and renders each cell as text through the
 * celdas.hpp helpers.
 */
#include "contacts/biff_celdas.hpp"

#include "app/text_util.hpp"
#include "contacts/celdas.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace velmora {

namespace {

// Every read is bounds-checked: the file is outside input.
struct Bytes {
    // d is borrowed, not owned, so the string must outlive the view. base shifts every offset into
    // d, and size bounds those offsets.
    const std::string* d = nullptr;
    std::size_t base = 0, size = 0;
    // Checks off <= size first and then n <= size - off, so the sum off + n is never computed and
    // cannot overflow. An out-of-range read yields 0.
    bool ok(std::size_t off, std::size_t n) const { return off <= size && n <= size - off; }
    std::uint8_t u8(std::size_t off) const {
        return ok(off, 1) ? static_cast<std::uint8_t>((*d)[base + off]) : 0;
    }
    std::uint16_t u16(std::size_t off) const {
        // Little-endian: the byte at off is the low byte. For example, bytes 0x34 0x12 give
        // 0x1234.
        return static_cast<std::uint16_t>(u8(off) | (u8(off + 1) << 8));
    }
    std::uint32_t u32(std::size_t off) const {
        return static_cast<std::uint32_t>(u16(off)) |
               (static_cast<std::uint32_t>(u16(off + 2)) << 16);
    }
};

// Any sector id at or above this value is treated as no sector, which ends a chain or skips a
// slot.
constexpr std::uint32_t FIN_CADENA = 0xFFFFFFFE;

class Cfb {
public:
    explicit Cfb(std::string datos) : d_(std::move(datos)) {}

    // The named stream's bytes, or nullopt.
    std::optional<std::string> flujo(const std::u16string& nombre) {
        const Bytes h{&d_, 0, d_.size()};
        // Files shorter than 512 bytes, or without the eight-byte signature, are rejected.
        if (d_.size() < 512 || std::memcmp(d_.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return std::nullopt;
        // The value is a power of two: 9 gives 512-byte sectors and 12 gives 4096-byte sectors.
        // Any other value is rejected.
        const unsigned shift = h.u16(0x1E);
        if (shift != 9 && shift != 12)
            return std::nullopt;
        sector_ = std::size_t{1} << shift;
        // The mini sector size is also a power of two; for example, 6 gives 64 bytes.
        mini_ = std::size_t{1} << h.u16(0x20);
        // Caps how many DIFAT sectors are followed, so a chain that loops back on itself still
        // ends.
        const std::size_t max_sectores = d_.size() / sector_ + 1;
        // FAT sectors: 109 in the header, then the DIFAT chain.
        std::vector<std::uint32_t> fat_sectores;
        for (int i = 0; i < 109; ++i)
            if (const auto s = h.u32(0x4C + 4 * static_cast<std::size_t>(i)); s < FIN_CADENA)
                fat_sectores.push_back(s);
        std::uint32_t difat = h.u32(0x44);
        for (std::size_t guard = 0; difat < FIN_CADENA && guard < max_sectores; ++guard) {
            const Bytes s = sector(difat);
            if (!s.size)
                break;
            // Every four-byte slot except the last holds a FAT sector id, and the last slot links
            // to the next DIFAT sector. A 512-byte sector therefore carries 127 ids.
            for (std::size_t i = 0; i + 1 < sector_ / 4; ++i)
                if (const auto v = s.u32(4 * i); v < FIN_CADENA)
                    fat_sectores.push_back(v);
            difat = s.u32(sector_ - 4);
        }
        // fat_ joins the FAT sectors in order, so fat_[s] is the sector that follows s in its
        // chain.
        for (const auto fs : fat_sectores) {
            const Bytes s = sector(fs);
            for (std::size_t i = 0; i < s.size / 4; ++i)
                fat_.push_back(s.u32(4 * i));
        }
        // The directory is an ordinary chain that starts at the sector id stored at 0x30, and each
        // entry takes 128 bytes.
        const std::string dir = cadena(
            h.u32(0x30), fat_, [this](std::uint32_t s) { return sector(s); }, sector_);
        const Bytes dd{&dir, 0, dir.size()};
        std::optional<std::size_t> encontrado;
        std::uint32_t raiz_inicio = FIN_CADENA;
        std::uint64_t raiz_tam = 0;
        for (std::size_t off = 0; off + 128 <= dir.size(); off += 128) {
            // The name length is in bytes and includes a two-byte terminator, so (largo - 2) / 2
            // characters are read. For example, the 8-character name Workbook has largo 18.
            const std::uint16_t largo = dd.u16(off + 0x40);
            const std::uint8_t tipo = dd.u8(off + 0x42);
            // The type 5 entry gives the start and size of the stream that holds the mini sectors;
            // it is used below for small streams.
            if (tipo == 5) {
                raiz_inicio = dd.u32(off + 0x74);
                raiz_tam = dd.u32(off + 0x78);
            }
            // Only type 2 entries with a name length from 2 to 64 bytes are compared with nombre.
            if (tipo != 2 || largo < 2 || largo > 64)
                continue;
            std::u16string n;
            for (std::size_t k = 0; k + 2 < largo; k += 2)
                n.push_back(static_cast<char16_t>(dd.u16(off + k)));
            // The loop does not stop at a match. A later entry with the same name replaces an
            // earlier one, and a type 5 entry that comes after the match is still read.
            if (n == nombre)
                encontrado = off;
        }
        if (!encontrado)
            return std::nullopt;
        const std::uint32_t inicio = dd.u32(*encontrado + 0x74);
        // Only the low 32 bits of the stream size are read.
        const std::uint64_t tam = dd.u32(*encontrado + 0x78);
        std::string datos;
        // Streams smaller than the cutoff stored at 0x38 live in mini sectors; all larger streams
        // use regular sectors.
        if (tam < h.u32(0x38)) {
            // Small streams live in the mini stream, chained by the mini FAT.
            const std::string minifat_bytes = cadena(
                h.u32(0x3C), fat_, [this](std::uint32_t s) { return sector(s); }, sector_);
            std::vector<std::uint32_t> minifat;
            const Bytes mf{&minifat_bytes, 0, minifat_bytes.size()};
            for (std::size_t i = 0; i < mf.size / 4; ++i)
                minifat.push_back(mf.u32(4 * i));
            mini_flujo_ = cadena(
                raiz_inicio, fat_, [this](std::uint32_t s) { return sector(s); }, sector_);
            // The chain is read in whole sectors, so it is trimmed to the root size before mini
            // sectors are addressed inside it.
            if (mini_flujo_.size() > raiz_tam)
                mini_flujo_.resize(static_cast<std::size_t>(raiz_tam));
            datos = cadena(
                inicio, minifat, [this](std::uint32_t s) { return mini_sector(s); }, mini_);
        } else {
            datos = cadena(
                inicio, fat_, [this](std::uint32_t s) { return sector(s); }, sector_);
        }
        // Chains are read in whole sectors, so trimming to the size in the directory drops the
        // padding at the end of the last sector.
        if (datos.size() > tam)
            datos.resize(static_cast<std::size_t>(tam));
        return datos;
    }

private:
    Bytes sector(std::uint32_t s) const {
        // The header takes the space of one sector, so sector s starts at (s + 1) * sector_. With
        // 512-byte sectors, sector 3 starts at byte 2048.
        const std::size_t off = (static_cast<std::size_t>(s) + 1) * sector_;
        // A sector that is not wholly inside the file gives an empty view, and an empty view stops
        // the chain walk.
        if (off >= d_.size() || sector_ > d_.size() - off)
            return {};
        return Bytes{&d_, off, sector_};
    }
    Bytes mini_sector(std::uint32_t s) const {
        // Mini sectors are addressed inside mini_flujo_ with no header offset; for example,
        // 64-byte mini sector 2 starts at byte 128.
        const std::size_t off = static_cast<std::size_t>(s) * mini_;
        if (off >= mini_flujo_.size() || mini_ > mini_flujo_.size() - off)
            return {};
        return Bytes{&mini_flujo_, off, mini_};
    }
    template <typename F>
    std::string cadena(std::uint32_t inicio, const std::vector<std::uint32_t>& tabla, F leer,
                       std::size_t tam) const {
        std::string out;
        std::uint32_t s = inicio;
        // A chain never visits more sectors than exist: that bound also stops loops.
        for (std::size_t guard = 0; s < FIN_CADENA && guard <= tabla.size(); ++guard) {
            const Bytes b = leer(s);
            if (!b.size)
                break;
            // Both readers return either exactly tam bytes or an empty view, so each step appends
            // one full sector.
            out.append(b.d->data() + b.base, tam);
            // An id beyond the table's end cannot be followed, so the chain stops after that
            // sector has been read.
            if (s >= tabla.size())
                break;
            s = tabla[s];
        }
        return out;
    }

    std::string d_;
    std::string mini_flujo_;
    std::size_t sector_ = 512, mini_ = 64;
    std::vector<std::uint32_t> fat_;
};

// cch counts characters: one byte each in the 8-bit form, two bytes each in UTF-16. A high
// surrogate followed by a low one becomes a single code point; for example, D83D DE00 gives
// 0x1F600.
std::string latin1_o_utf16(const Bytes& b, std::size_t off, std::size_t cch, bool utf16) {
    std::string out;
    for (std::size_t i = 0; i < cch; ++i) {
        unsigned cp = utf16 ? b.u16(off + 2 * i) : b.u8(off + i);
        if (utf16 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < cch) {
            const unsigned lo = b.u16(off + 2 * (i + 1));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        agregar_utf8(out, cp);
    }
    return out;
}

// Any code not listed below becomes #ERROR.
std::string error_excel(std::uint8_t codigo) {
    switch (codigo) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    default:
        return "#ERROR";
    }
}

} // namespace

// Returns an empty map when the file cannot be opened, the Workbook stream is not found, or no
// sheet has the name hoja.
CeldasBiff formulas_y_booleanos_xls(const std::string& path, const std::string& hoja) {
    CeldasBiff celdas;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return celdas;
    Cfb cfb(std::string(std::istreambuf_iterator<char>(in), {}));
    auto libro = cfb.flujo(u"Workbook");
    if (!libro)
        return celdas;
    const Bytes w{&*libro, 0, libro->size()};
    // Globals: date system, number formats, cell formats and where each sheet starts.
    bool fecha1904 = false;
    std::map<std::uint16_t, std::string> formatos;
    std::vector<std::uint16_t> xf_formato;
    std::optional<std::size_t> inicio_hoja;
    std::size_t off = 0;
    // Each record is a 2-byte type and a 2-byte length, followed by that many data bytes. A record
    // that runs past the stream ends the scan, and guard caps how many records are read.
    for (std::size_t guard = 0; w.ok(off, 4) && guard < 10'000'000; ++guard) {
        const std::uint16_t tipo = w.u16(off), largo = w.u16(off + 2);
        const std::size_t dat = off + 4;
        if (!w.ok(dat, largo))
            break;
        if (tipo == 0x000A) // end of the globals
            break;
        // fecha1904 is set only when the record's first 16-bit value is 1, and it is passed to
        // texto_fecha_serial below.
        if (tipo == 0x0022)
            fecha1904 = w.u16(dat) == 1;
        else if (tipo == 0x041E) {
            // Stores format code text under its id. The layout is a 16-bit id, a 16-bit character
            // count, then a flag byte whose low bit selects UTF-16, followed by the text.
            const std::uint16_t id = w.u16(dat), cch = w.u16(dat + 2);
            formatos[id] = latin1_o_utf16(w, dat + 5, cch, w.u8(dat + 4) & 1);
        } else if (tipo == 0x00E0) {
            // One entry per cell format, kept in order: the vector index is the cell format index
            // and the value is its format id.
            xf_formato.push_back(w.u16(dat + 2));
        } else if (tipo == 0x0085) {
            // The sheet's 32-bit stream offset is at byte 0, the name length at byte 6 and the
            // encoding flag at byte 7. The offset is kept when the name equals hoja, and a later
            // equal name overrides an earlier one.
            const std::uint8_t cch = w.u8(dat + 6);
            if (latin1_o_utf16(w, dat + 8, cch, w.u8(dat + 7) & 1) == hoja)
                inicio_hoja = w.u32(dat);
        }
        off = dat + largo;
    }
    if (!inicio_hoja)
        return celdas;
    // Maps a cell format index to its kind. An index beyond the list uses format id 0, and an id
    // with no stored code is classified by its id alone.
    auto tipo_de = [&](std::uint16_t xf) {
        const std::uint16_t id = xf < xf_formato.size() ? xf_formato[xf] : 0;
        const auto it = formatos.find(id);
        return clasificar_formato(id, it == formatos.end() ? std::string_view()
                                                           : std::string_view(it->second));
    };
    // Holds the position of a formula whose text result arrives in the next string record.
    std::optional<std::pair<std::size_t, std::size_t>> espera_cadena;
    off = *inicio_hoja;
    for (std::size_t guard = 0; w.ok(off, 4) && guard < 10'000'000; ++guard) {
        const std::uint16_t tipo = w.u16(off), largo = w.u16(off + 2);
        const std::size_t dat = off + 4;
        if (!w.ok(dat, largo) || tipo == 0x000A)
            break;
        if (tipo == 0x0006 && largo >= 20) { // FORMULA with its cached result
            const std::pair<std::size_t, std::size_t> rc{w.u16(dat), w.u16(dat + 2)};
            const std::uint16_t xf = w.u16(dat + 4);
            // When bytes 12 and 13 are 0xFFFF, the 8-byte result slot holds a typed value, and
            // byte 6 tells which kind it is. Otherwise the slot holds a double.
            if (w.u16(dat + 12) == 0xFFFF) {
                switch (w.u8(dat + 6)) {
                case 0:
                    // The text comes in a later record, so only the cell's position is remembered
                    // for now.
                    espera_cadena = rc;
                    break;
                case 1:
                    celdas[rc] = w.u8(dat + 8) ? "TRUE" : "FALSE";
                    break;
                case 2:
                    celdas[rc] = error_excel(w.u8(dat + 8));
                    break;
                default:
                    break; // empty text
                }
            } else {
                double v = 0;
                // The 64 bits are assembled little-endian and copied into a double. For example,
                // bits 0x3FF0000000000000 give 1.0.
                std::uint64_t bits = static_cast<std::uint64_t>(w.u32(dat + 6)) |
                                     (static_cast<std::uint64_t>(w.u32(dat + 10)) << 32);
                std::memcpy(&v, &bits, sizeof v);
                const TipoFormato t = tipo_de(xf);
                // A plain number format gives decimal text; any date or time kind goes through
                // texto_fecha_serial.
                celdas[rc] = t == TipoFormato::Numero ? texto_numero(v)
                                                      : texto_fecha_serial(v, fecha1904, t);
            }
        } else if (tipo == 0x0207 && espera_cadena) { // STRING: the text result of that formula
            // An empty text leaves the cell out of the map. Either way, the pending position is
            // cleared.
            const std::uint16_t cch = w.u16(dat);
            std::string texto = latin1_o_utf16(w, dat + 3, cch, w.u8(dat + 2) & 1);
            if (!texto.empty())
                celdas[*espera_cadena] = std::move(texto);
            espera_cadena.reset();
        } else if (tipo == 0x0205 && largo >= 8) { // BOOLERR
            const std::pair<std::size_t, std::size_t> rc{w.u16(dat), w.u16(dat + 2)};
            celdas[rc] =
                w.u8(dat + 7) ? error_excel(w.u8(dat + 6)) : (w.u8(dat + 6) ? "TRUE" : "FALSE");
        }
        off = dat + largo;
    }
    return celdas;
}

} // namespace velmora
