#pragma once
// Message templates: one "{nombre}.json" per template in the Templates folder, holding
// {"texto", "imagen", "posicion"} (2-space indentation, non-ASCII as it is).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct Plantilla {
    std::string texto;
    std::optional<std::string> imagen;
    std::string posicion = "arriba";
};

// Why a typed name cannot be a template file name inside the folder (it would leave the folder,
// or the file system cannot hold it), in Spanish; nullopt when it is fine.
std::optional<std::string> problema_nombre_plantilla(const std::string& nombre);

// Writes {nombre}.json (replacing one of the same name). Empty on success, else the reason.
std::string guardar_plantilla(const std::filesystem::path& carpeta, const std::string& nombre,
                              const Plantilla& p);
// File names ending in ".json" (case-sensitive), in the order the file system gives them.
std::vector<std::string> listar_plantillas(const std::filesystem::path& carpeta);
// The file name with every ".json" removed.
std::string nombre_visible_plantilla(const std::string& archivo);

struct PlantillaLeida {
    std::optional<Plantilla> plantilla;
    std::string error;
};
PlantillaLeida leer_plantilla(const std::filesystem::path& archivo);

} // namespace velmora
