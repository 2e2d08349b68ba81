#pragma once
// The send history: history_events.json, one member per send run ("Evento_YYYYMMDD_HHMMSS")
// holding its records {Fecha, Hora, Numero, Mensaje}, oldest first.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmora {

using JsonOrdenado = nlohmann::ordered_json;

// "Evento_" and the local start time of a run.
std::string nuevo_evento_id(std::chrono::system_clock::time_point inicio);

// The file's text: 4-space indentation, non-ASCII as it is, no line break at the end.
std::string formato_historial(const JsonOrdenado& historial);

// Appends one record to the event's list (creating the event at the end when new), written
// through a temporary file and a rename. A file that cannot be read or parsed, or whose top
// level is not an object, is moved aside under a name that says so (logged) and a fresh file
// starts with the new record. Empty on success, else the failure's text.
std::string
registrar_envio(const std::filesystem::path& archivo, const std::string& evento_id,
                const std::string& numero, const std::string& mensaje,
                std::chrono::system_clock::time_point ahora = std::chrono::system_clock::now());

// The whole history, or nullopt when the file is missing, unreadable, not JSON or not an object.
std::optional<JsonOrdenado> leer_historial(const std::filesystem::path& archivo);

// Writes an event's records to a new .xlsx (sheet "Sheet1", header Fecha, Hora, Numero,
// Mensaje bold, bordered and centred, every value a text cell). Empty on success.
std::string exportar_evento_xlsx(const std::filesystem::path& destino,
                                 const JsonOrdenado& registros);

} // namespace velmora
