#pragma once
// A workbook package (zip) opened read-only, with bounded reads of its parts.
#include "contacts/tabla_contactos.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <zip.h>

namespace velmora {

// What one part may inflate to: far above any real sheet, far below a decompression bomb.
inline constexpr std::uint64_t MAX_PARTE_BYTES = 1ull << 30;

class ZipArchivo {
public:
    static Leido<std::shared_ptr<ZipArchivo>> abrir(const std::string& path);
    ~ZipArchivo();
    ZipArchivo(const ZipArchivo&) = delete;
    ZipArchivo& operator=(const ZipArchivo&) = delete;

    bool tiene(const std::string& nombre) const;
    // The whole part, refusing one that inflates beyond `maximo` bytes.
    Leido<std::string> leer(const std::string& nombre,
                            std::uint64_t maximo = MAX_PARTE_BYTES) const;
    // The part in pieces as it inflates; `trozo` may return false to stop early. Fails on a
    // part that inflates beyond `maximo` bytes.
    Leido<bool> leer_por_trozos(const std::string& nombre, std::uint64_t maximo,
                                const std::function<bool(const char*, std::size_t)>& trozo) const;
    zip_t* handle() const { return za_; }

private:
    explicit ZipArchivo(zip_t* za) : za_(za) {}
    zip_t* za_;
};

// A text that says why a file is not a workbook package: an encrypted workbook (an OLE
// container holding "EncryptedPackage"), a legacy .xls, or not a zip at all.
std::string diagnosticar_no_zip(const std::string& path, const std::string& detalle_zip);

} // namespace velmora
