/*
 * Keeps the send history as a single JSON object on disk and exports one event's records to an
 * .xlsx workbook. registrar_envio reads the whole file, appends one record under the run's event
 * id and rewrites it through escribir_archivo_atomico, while leer_historial is the read-only path
 * used by the viewer and by the duplicate guard. The object type keeps insertion order, so events
 * stay in the order in which they were first recorded. Each writer returns an empty string on
 * success and the failure's text otherwise.
 */
#include "records/historial.hpp"

#include "app/json_store.hpp"
#include "app/log.hpp"
#include "app/tiempo.hpp"

#include <ctime>
#include <unistd.h>
#include <xlsxwriter.h>

namespace velmora {

namespace {

std::string formato(std::chrono::system_clock::time_point t, const char* f) {
    return formato_local(t, f);
}

} // namespace

std::string nuevo_evento_id(std::chrono::system_clock::time_point inicio) {
    // The id has one-second resolution: two runs started within the same local second get the same
    // id, and their records share one event.
    return "Evento_" + formato(inicio, "%Y%m%d_%H%M%S");
}

std::string formato_historial(const JsonOrdenado& historial) {
    // The replace handler substitutes invalid UTF-8 in a number or message instead of letting dump
    // throw; false leaves non-ASCII characters unescaped.
    return historial.dump(4, ' ', false, JsonOrdenado::error_handler_t::replace);
}

std::optional<JsonOrdenado> leer_historial(const std::filesystem::path& archivo) {
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, gives nullopt, just as an
    // unreadable one does.
    if (!std::filesystem::exists(archivo, ec))
        return std::nullopt;
    const auto texto = leer_archivo(archivo, nullptr);
    if (!texto)
        return std::nullopt;
    // Any parse exception is swallowed; callers learn only that no usable history exists.
    try {
        JsonOrdenado datos = JsonOrdenado::parse(*texto);
        if (!datos.is_object())
            return std::nullopt;
        return datos;
    } catch (...) {
        return std::nullopt;
    }
}

std::string registrar_envio(const std::filesystem::path& archivo, const std::string& evento_id,
                            const std::string& numero, const std::string& mensaje,
                            std::chrono::system_clock::time_point ahora) {
    JsonOrdenado historial = JsonOrdenado::object();
    std::error_code ec;
    // Only an existing file is read; when there is none, the history starts as an empty object.
    if (std::filesystem::exists(archivo, ec)) {
        std::string error;
        const auto texto = leer_archivo(archivo, &error);
        std::optional<JsonOrdenado> datos;
        if (texto) {
            try {
                datos = JsonOrdenado::parse(*texto);
                // Valid JSON that is not an object, an array for example, is handled like a parse
                // failure, since events are the object's members.
                if (!datos->is_object()) {
                    error = "el contenido no es un objeto JSON";
                    datos.reset();
                }
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        if (datos) {
            historial = std::move(*datos);
        } else {
            // Never replace an unusable history silently: keep it aside, start afresh.
            std::string error_apartar;
            // When the damaged file cannot be moved aside, nothing is written, so the unreadable
            // history is never overwritten.
            const auto aparte = apartar_archivo(archivo, "danado", &error_apartar);
            if (!aparte)
                return "El historial no se pudo leer (" + error + ") ni apartar (" + error_apartar +
                       "); el envío no se registró.";
            registrar_log("[ADVERTENCIA] El historial no se pudo leer (" + error +
                          "); se conservó como " + aparte->string() + " y se empezó uno nuevo.");
        }
    }
    // A new event id is appended at the end of the ordered object; an existing one keeps its place
    // and receives the record at the end of its list.
    if (!historial.contains(evento_id))
        historial[evento_id] = JsonOrdenado::array();
    // Date and time are formatted in local time, and Fecha uses the dd/mm/YYYY form that
    // numeros_enviados_hoy compares as text.
    historial[evento_id].push_back(JsonOrdenado{{"Fecha", formato(ahora, "%d/%m/%Y")},
                                                {"Hora", formato(ahora, "%H:%M:%S")},
                                                {"Numero", numero},
                                                {"Mensaje", mensaje}});
    // The whole file is rewritten on every send, so the cost of each send grows with the size of
    // the history.
    return escribir_archivo_atomico(archivo, formato_historial(historial));
}

std::string exportar_evento_xlsx(const std::filesystem::path& destino,
                                 const JsonOrdenado& registros) {
    // Written beside the destination, then renamed over it: a failure leaves no half file.
    const std::filesystem::path tmp =
        destino.parent_path() /
        ("." + destino.filename().string() + ".tmp-" + std::to_string(::getpid()));
    // The temporary name starts with a dot and carries the process id, so two running instances
    // exporting to the same destination do not share a temp file; keeping it in the destination's
    // folder lets the rename replace the destination in one step.
    lxw_workbook* wb = workbook_new(tmp.c_str());
    if (!wb)
        return "No se pudo crear el archivo " + destino.string() + ".";
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format* cabecera = workbook_add_format(wb);
    format_set_bold(cabecera);
    format_set_border(cabecera, LXW_BORDER_THIN);
    format_set_align(cabecera, LXW_ALIGN_CENTER);
    // The two align calls combine: one sets horizontal centring, the other vertical centring.
    format_set_align(cabecera, LXW_ALIGN_VERTICAL_CENTER);
    const char* columnas[] = {"Fecha", "Hora", "Numero", "Mensaje"};
    // Row 0 is the header; data rows start at 1.
    for (lxw_col_t c = 0; c < 4; ++c)
        worksheet_write_string(ws, 0, c, columnas[c], cabecera);
    lxw_row_t fila = 1;
    // Anything other than an array gives a sheet holding only the header row.
    if (registros.is_array()) {
        for (const auto& r : registros) {
            for (lxw_col_t c = 0; c < 4; ++c) {
                // A record that is not an object, or lacks a column, leaves that cell as an empty
                // string.
                const auto it = r.is_object() ? r.find(columnas[c]) : r.end();
                std::string v;
                if (it != r.end())
                    v = it->is_string() ? it->get<std::string>() : it->dump();
                worksheet_write_string(ws, fila, c, v.c_str(), nullptr);
            }
            ++fila;
        }
    }
    // workbook_close assembles the file and frees wb whatever the outcome, so wb is not touched
    // afterwards; on failure the partial temp file is removed.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        std::error_code ignorado;
        std::filesystem::remove(tmp, ignorado);
        return std::string("No se pudo escribir el libro: ") + lxw_strerror(rc);
    }
    std::error_code ec;
    // On POSIX, rename replaces an existing destination file.
    std::filesystem::rename(tmp, destino, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return "No se pudo guardar " + destino.string() + ": " + ec.message();
    }
    // An empty string signals success.
    return {};
}

} // namespace velmora
