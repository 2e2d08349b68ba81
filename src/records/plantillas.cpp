/*
 * Stores message templates as one JSON file each inside a folder and checks typed names so that
 * every template stays inside that folder. guardar_plantilla validates the name before writing
 * through escribir_archivo_atomico, and leer_plantilla turns a file back into a Plantilla, keeping
 * the defaults for fields that are missing or of the wrong type. Listing and display names work on
 * file names alone, without opening the files.
 */
#include "records/plantillas.hpp"

#include "app/json_store.hpp"

#include <dirent.h>
#include <nlohmann/json.hpp>

namespace velmora {

using Json = nlohmann::ordered_json;

std::optional<std::string> problema_nombre_plantilla(const std::string& nombre) {
    // "." and ".." on their own would name the folder or its parent; dots inside longer names are
    // allowed.
    if (nombre == "." || nombre == "..")
        return "El nombre de la plantilla no puede ser \".\" ni \"..\".";
    // Bytes are read unsigned so UTF-8 lead and continuation bytes (0x80 and up) pass the
    // control-character test instead of looking negative.
    for (unsigned char c : nombre) {
        if (c == '/' || c == '\\')
            return "El nombre de la plantilla no puede contener / ni \\.";
        if (c < 0x20 || c == 0x7F)
            return "El nombre de la plantilla no puede contener caracteres de control.";
    }
    // The file system holds 255 bytes per name, ".json" included.
    if (nombre.size() + 5 > 255)
        return "El nombre de la plantilla es demasiado largo.";
    return std::nullopt;
}

std::string guardar_plantilla(const std::filesystem::path& carpeta, const std::string& nombre,
                              const Plantilla& p) {
    if (const auto problema = problema_nombre_plantilla(nombre))
        return *problema;
    const Json datos = {{"texto", p.texto},
                        {"imagen", p.imagen ? Json(*p.imagen) : Json()},
                        {"posicion", p.posicion}};
    return escribir_archivo_atomico(carpeta / (nombre + ".json"),
                                    datos.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::vector<std::string> listar_plantillas(const std::filesystem::path& carpeta) {
    std::vector<std::string> out;
    DIR* d = ::opendir(carpeta.c_str());
    if (!d)
        return out;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        // The suffix must match exactly in lower case, so "a.JSON" is not listed.
        if (n.size() >= 5 && n.compare(n.size() - 5, 5, ".json") == 0)
            out.push_back(n);
    }
    ::closedir(d);
    return out;
}

std::string nombre_visible_plantilla(const std::string& archivo) {
    std::string n = archivo;
    // Each search restarts from the start after an erase, so a ".json" formed by a removal is
    // removed as well: "a.js.jsonon" becomes "a.json" and then "a".
    for (auto p = n.find(".json"); p != std::string::npos; p = n.find(".json"))
        n.erase(p, 5);
    return n;
}

PlantillaLeida leer_plantilla(const std::filesystem::path& archivo) {
    PlantillaLeida r;
    std::string error;
    const auto texto = leer_archivo(archivo, &error);
    if (!texto) {
        r.error = error;
        return r;
    }
    try {
        // Parse errors land in the catch below, leaving r.plantilla empty and r.error holding the
        // text; a top level that is not an object yields a Plantilla with every default, since
        // contains is false for it.
        const Json d = Json::parse(*texto);
        Plantilla p;
        // An absent or non-string field keeps its default: empty text, no image, position
        // "arriba".
        if (d.contains("texto") && d["texto"].is_string())
            p.texto = d["texto"].get<std::string>();
        if (d.contains("imagen") && d["imagen"].is_string())
            p.imagen = d["imagen"].get<std::string>();
        if (d.contains("posicion") && d["posicion"].is_string())
            p.posicion = d["posicion"].get<std::string>();
        r.plantilla = p;
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    return r;
}

} // namespace velmora
