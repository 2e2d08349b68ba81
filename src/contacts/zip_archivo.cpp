/*
 * Opens a workbook package read-only through libzip and hands out its parts either whole or in
 * chunks, both bounded by an inflated-size limit. abrir is the only way to build a ZipArchivo, and
 * the destructor discards the handle, so nothing is written back to the file. leer checks the size
 * the archive declares, then delegates to leer_por_trozos, which counts the bytes actually
 * inflated and stops once they pass the limit. When libzip cannot open the file,
 * diagnosticar_no_zip inspects the raw bytes to tell an encrypted or legacy workbook from a file
 * that is no workbook at all.
 */
#include "contacts/zip_archivo.hpp"

#include <fstream>
#include <iterator>

namespace velmora {

Leido<std::shared_ptr<ZipArchivo>> ZipArchivo::abrir(const std::string& path) {
    int err = 0;
    // ZIP_CHECKCONS asks libzip for its stricter consistency checks on the archive's directory at
    // open time.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) {
        // libzip gives only an error code here; wrapping it in a zip_error_t yields its text, and
        // the struct is finalized once that text has been copied into detalle.
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const std::string detalle = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return Leido<std::shared_ptr<ZipArchivo>>::fallo(diagnosticar_no_zip(path, detalle));
    }
    // The constructor is private, so the shared_ptr is built with new rather than make_shared; the
    // empty second member is the absent error that marks success.
    return {std::shared_ptr<ZipArchivo>(new ZipArchivo(za)), {}};
}

// A handle is held only when abrir succeeded; zip_discard closes it without writing any changes.
ZipArchivo::~ZipArchivo() {
    if (za_)
        zip_discard(za_);
}

bool ZipArchivo::tiene(const std::string& nombre) const {
    // zip_name_locate returns the entry's index, or -1 when no entry has exactly that name.
    return zip_name_locate(za_, nombre.c_str(), 0) >= 0;
}

Leido<std::string> ZipArchivo::leer(const std::string& nombre, std::uint64_t maximo) const {
    std::string out;
    zip_stat_t st;
    zip_stat_init(&st);
    // The declared size is used only when the stat succeeds and reports a size; otherwise reading
    // goes ahead with no pre-check and no reservation.
    if (zip_stat(za_, nombre.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        // Refuse early what declares itself too big; the bound still holds on what inflates.
        if (st.size > maximo)
            return Leido<std::string>::fallo("La parte " + nombre +
                                             " es demasiado grande para leerla (" +
                                             std::to_string(st.size / (1024 * 1024)) + " MiB).");
        // Reserving the declared size avoids repeated reallocation while chunks are appended, and
        // the check above bounds it by maximo.
        out.reserve(static_cast<std::size_t>(st.size));
    }
    // The callback always returns true, so the whole part is read; the limit on inflated bytes is
    // enforced inside leer_por_trozos.
    const auto r = leer_por_trozos(nombre, maximo, [&out](const char* datos, std::size_t n) {
        out.append(datos, n);
        return true;
    });
    if (!r.ok())
        return Leido<std::string>::fallo(r.error);
    return {std::move(out), {}};
}

Leido<bool>
ZipArchivo::leer_por_trozos(const std::string& nombre, std::uint64_t maximo,
                            const std::function<bool(const char*, std::size_t)>& trozo) const {
    const zip_int64_t idx = zip_name_locate(za_, nombre.c_str(), 0);
    if (idx < 0)
        return Leido<bool>::fallo("Falta la parte " + nombre + " del libro.");
    zip_file_t* f = zip_fopen_index(za_, static_cast<zip_uint64_t>(idx), 0);
    if (!f)
        return Leido<bool>::fallo("No se pudo abrir la parte " + nombre + ": " + zip_strerror(za_));
    // One buffer is reused for every read, so trozo must copy whatever it keeps before the next
    // read overwrites it.
    std::string buf(256 * 1024, '\0'); // small enough to stay in cache with its slice
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        // A negative count is a read or inflate error; the entry is closed before returning so its
        // handle is not left open.
        if (n < 0) {
            const std::string e = zip_file_strerror(f);
            zip_fclose(f);
            return Leido<bool>::fallo("La parte " + nombre + " está dañada: " + e);
        }
        if (n == 0)
            break;
        // The total counts inflated bytes, so a part whose directory understates its size is still
        // stopped: with maximo at 1 GiB, the read that takes the total past 1073741824 fails
        // before that chunk reaches trozo.
        total += static_cast<std::uint64_t>(n);
        if (total > maximo) {
            zip_fclose(f);
            return Leido<bool>::fallo("La parte " + nombre + " es demasiado grande para leerla.");
        }
        // trozo returning false ends the read early, and this still counts as success.
        if (!trozo(buf.data(), static_cast<std::size_t>(n)))
            break;
    }
    zip_fclose(f);
    return {true, {}};
}

std::string diagnosticar_no_zip(const std::string& path, const std::string& detalle_zip) {
    // A file that cannot even be opened here gets libzip's own text as the reason.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "No se pudo abrir el archivo: " + detalle_zip;
    std::string cabeza(4096, '\0');
    in.read(cabeza.data(), static_cast<std::streamsize>(cabeza.size()));
    // gcount trims the buffer to what was actually read, so a file shorter than 4096 bytes is
    // compared on its real contents.
    cabeza.resize(static_cast<std::size_t>(in.gcount()));
    const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // rfind at position 0 is a starts-with test against the eight signature bytes.
    if (cabeza.rfind(ole, 0) == 0) {
        std::string todo = cabeza;
        // Only for such a container is the rest of the file read and appended after the head,
        // because the marker may lie anywhere inside it.
        todo.append(std::istreambuf_iterator<char>(in), {});
        // The marker has a zero byte after each letter, so its length of 32 must be given
        // explicitly; built from the literal alone, the string would stop at the first zero.
        const std::string marca("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
        if (todo.find(marca) != std::string::npos)
            return "El libro está protegido con contraseña. Quita la contraseña en Excel y vuelve "
                   "a intentarlo.";
        return "El archivo es un libro de Excel antiguo (.xls) con otra extensión.";
    }
    // Neither a zip nor that container: libzip's reason is kept in the message.
    return "El archivo no es un libro de Excel válido (" + detalle_zip + ").";
}

} // namespace velmora
