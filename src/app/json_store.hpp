#pragma once
// Helpers shared by the JSON stores (history, templates, custom area codes): whole-file
// atomic writes and keeping an unusable file aside instead of losing it.
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// Writes `content` to a temporary file in the same folder, flushes it to disk and renames it
// over `path`, so a reader or a crash never meets a half-written file. Empty on success,
// else the failure's text.
std::string escribir_archivo_atomico(const std::filesystem::path& path, const std::string& content);

// Reads a whole file; nullopt with `error` set when it cannot be read.
std::optional<std::string> leer_archivo(const std::filesystem::path& path, std::string* error);

// Renames `path` to "<name>.<etiqueta>-YYYYMMDD-HHMMSS" (plus a counter if taken) beside it.
// The new path on success; nullopt with `error` set otherwise.
std::optional<std::filesystem::path>
apartar_archivo(const std::filesystem::path& path, const std::string& etiqueta, std::string* error);

} // namespace velmora
