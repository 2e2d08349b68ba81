/*
 * Lists the file names to try for the logo and the window icon: fixed preferred names first, then
 * any other .png files in the icon-set directory in sorted order. It also scales the logo to a
 * fixed width and builds the remote logo URL.
 */
#include "app/iconos.hpp"

#include "app/settings.hpp"

#include <algorithm>

namespace velmora {

namespace {

std::vector<std::string> con_resto(const std::filesystem::path& iconset,
                                   std::vector<std::string> nombres) {
    std::vector<std::string> resto;
    std::error_code ec;
    // An error opening or iterating the directory stops the scan, so a missing directory yields
    // just the preferred names.
    for (std::filesystem::directory_iterator it(iconset, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The extension test ignores case, but the duplicate test compares the name as written, so
        // "LOGO.PNG" would still be appended beside "logo.png".
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".png") == 0 &&
            std::find(nombres.begin(), nombres.end(), name) == nombres.end())
            resto.push_back(name);
    }
    std::sort(resto.begin(), resto.end());
    nombres.insert(nombres.end(), resto.begin(), resto.end());
    return nombres;
}

} // namespace

std::vector<std::string> candidatos_logo(const std::filesystem::path& iconset) {
    return con_resto(iconset, {"icon_256x256.png", "icon_512x512.png", "icon_128x128.png",
                               "logo.png", "VelmoraPRO.png", "icon.png"});
}

std::vector<std::string> candidatos_icono(const std::filesystem::path& iconset) {
    return con_resto(iconset, {"icon_256x256.png", "icon_128x128.png", "icon_32x32.png",
                               "VelmoraPRO.png", "logo.png", "icon.png"});
}

// The width is fixed at 200 and the height scaled to match: 400×300 gives 200×150. The height is
// at least 1, and a zero or negative width gives 200×1. The product is computed in long long so
// that 200 times a large height does not overflow int.
Tamano tamano_logo(int ancho_original, int alto_original) {
    if (ancho_original <= 0)
        return {200, 1};
    const long long alto = 200LL * alto_original / ancho_original;
    return {200, static_cast<int>(std::max(1LL, alto))};
}

std::string url_logo_remoto() {
    return settings::get(settings::URL_LOGO) + "?url=%2Fimages%2Flogo.png&w=640&q=75";
}

} // namespace velmora
