#pragma once
// Which files of the icon set serve as the logo and as the window icon, in order of preference.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

// The named candidates, then every other ".png" (any letter case) of the folder, sorted by
// name. A missing or unreadable folder adds nothing. Names only; existence is checked later.
std::vector<std::string> candidatos_logo(const std::filesystem::path& iconset);
std::vector<std::string> candidatos_icono(const std::filesystem::path& iconset);

// Display size of a local logo: 200 wide, height scaled, rounded down, at least 1.
struct Tamano {
    int ancho;
    int alto;
};
Tamano tamano_logo(int ancho_original, int alto_original);

// The remote logo's address: the setting plus its fixed query.
std::string url_logo_remoto();

} // namespace velmora
