#pragma once
// Where the application lives and where it keeps the user's data.
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

namespace fs = std::filesystem;

// Folder holding the running executable (velmora, webview_proc and velmora-cli share it).
fs::path get_app_dir();
// The icon set beside the executable; read only.
fs::path get_iconset_path();

enum class Plataforma { Windows, MacOS, Linux };
Plataforma plataforma_actual();

// The per-user application data folder. On Windows: LOCALAPPDATA (or the home folder when
// unset) joined with Velmora_Lite_v7; elsewhere: HOME/Library/Application Support/Velmora_Lite_v7.
fs::path data_folder(Plataforma plataforma, const std::optional<std::string>& home,
                     const std::optional<std::string>& localappdata);
fs::path data_folder();

// Entry names inside the application data folder.
inline constexpr const char* PERFIL_DIR = "Profile_WebView";
inline constexpr const char* TEMPLATES_DIR = "Templates";
inline constexpr const char* HISTORY_FILE = "history_events.json";
inline constexpr const char* SESION_FLAG = "wa_sesion.flag";
inline constexpr const char* AREA_CODES_FILE = "custom_area_codes.json";
inline constexpr const char* UPDATE_DIR = "update";

// The CA bundle shipped beside the executable (resources/cacert.pem), when present.
std::optional<fs::path> locate_ca_bundle();

} // namespace velmora
