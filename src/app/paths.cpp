/*
 * Finds the program's folder through /proc/self/exe, derives the per-user data folder from the
 * platform and the HOME and LOCALAPPDATA variables, and looks for a CA bundle beside the program.
 * The data folder has a pure overload that takes the platform and variables as arguments, and an
 * overload that reads the live environment and delegates to it.
 */
#include "app/paths.hpp"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace velmora {

fs::path get_app_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current directory stands in for the program folder.
    if (ec || exe.empty())
        return fs::absolute(fs::current_path());
    return exe.parent_path();
}

fs::path get_iconset_path() {
    return get_app_dir() / "VelmoraPRO.iconset";
}

Plataforma plataforma_actual() {
#if defined(_WIN32)
    return Plataforma::Windows;
#elif defined(__APPLE__)
    return Plataforma::MacOS;
#else
    return Plataforma::Linux;
#endif
}

fs::path data_folder(Plataforma plataforma, const std::optional<std::string>& home,
                     const std::optional<std::string>& localappdata) {
    // An unset or empty HOME falls back to the root folder "/".
    const fs::path home_dir = home && !home->empty() ? fs::path(*home) : fs::path("/");
    if (plataforma == Plataforma::Windows) {
        const fs::path base =
            localappdata && !localappdata->empty() ? fs::path(*localappdata) : home_dir;
        return base / "Velmora_Lite_v7";
    }
    // Every platform other than Windows, Linux included, takes this path.
    return home_dir / "Library" / "Application Support" / "Velmora_Lite_v7";
}

fs::path data_folder() {
    auto env = [](const char* name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name))
            return std::string(v);
        return std::nullopt;
    };
    return data_folder(plataforma_actual(), env("HOME"), env("LOCALAPPDATA"));
}

std::optional<fs::path> locate_ca_bundle() {
    // The copy in resources/ wins when both copies exist.
    const fs::path candidates[] = {get_app_dir() / "resources" / "cacert.pem",
                                   get_app_dir() / "cacert.pem"};
    for (const auto& p : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec))
            return p;
    }
    return std::nullopt;
}

} // namespace velmora
