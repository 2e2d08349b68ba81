/*
 * Builds the Qt dialogs for browsing the send history: a list of events, newest first, each
 * opening a detail dialog that can export that event to .xlsx. The history is read once, when the
 * viewer opens, and every button captures its own copy of its event's records, so sends made later
 * do not appear until the viewer is reopened. Each function shows its dialog with show(), which
 * returns at once, and returns the dialog to its caller.
 */
#include "records/historial_dialog.hpp"

#include "app/estilo_ui.hpp"
#include "app/prompts_ui.hpp"
#include "app/text_util.hpp"
#include "app/velmora_lite_window.hpp"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

QDialog* abrir_historial(VelmoraLite& app) {
    auto* d = estilo::dialogo_modal(&app, QStringLiteral("Historial de Eventos"), {500, 500});
    auto* lista = estilo::lista_desplazable(new QVBoxLayout(d), {450, 450});
    // Raising the window is deferred by 100 ms, until after show() below has run; with d as the
    // timer's context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(100, d, [d] { d->activateWindow(); });
    std::error_code ec;
    // A missing file gets a note; a file that exists but cannot be read or parsed matches neither
    // branch and leaves the list empty.
    if (!std::filesystem::exists(app.history_file, ec)) {
        lista->addWidget(
            estilo::etiqueta(QString::fromUtf8("Sin historial aún."), d->font(), estilo::GRIS, d));
    } else if (const auto historial = leer_historial(app.history_file)) {
        // Events are copied into a vector so they can be walked backwards: the object keeps
        // insertion order, so reversing it lists the newest run first.
        std::vector<std::pair<std::string, JsonOrdenado>> eventos;
        for (auto it = historial->begin(); it != historial->end(); ++it)
            eventos.emplace_back(it.key(), it.value());
        for (auto it = eventos.rbegin(); it != eventos.rend(); ++it) {
            // A member that is not an array is shown with 0 messages rather than being skipped.
            const auto n = it->second.is_array() ? it->second.size() : 0;
            auto* b = estilo::boton(QString::fromUtf8("📋 %1  (%2 mensajes)")
                                        .arg(QString::fromStdString(it->first))
                                        .arg(n),
                                    estilo::AZUL, d);
            b->setMinimumHeight(30);
            const QString eid = QString::fromStdString(it->first);
            const JsonOrdenado registros = it->second; // as read when the viewer opened
            // Each lambda holds its own copies of eid and registros; d as context disconnects it
            // when the dialog is destroyed.
            QObject::connect(b, &QPushButton::clicked, d,
                             [eid, registros, d] { ver_detalle_evento(eid, registros, d); });
            lista->addWidget(b);
        }
    }
    d->show();
    return d;
}

QDialog* ver_detalle_evento(const QString& eid, const JsonOrdenado& data, QWidget* parent) {
    auto* d = estilo::dialogo_modal(parent, eid, {450, 400});
    auto* raiz = new QVBoxLayout(d);
    auto* exportar =
        estilo::boton(QString::fromUtf8("📥 Exportar Excel"), QStringLiteral("#1F7246"), d);
    exportar->setMinimumHeight(30);
    QObject::connect(exportar, &QPushButton::clicked, d,
                     [eid, data, d] { exportar_evento(eid, data, d); });
    raiz->addWidget(exportar);
    auto* lista = estilo::lista_desplazable(raiz, {400, 300});
    if (data.is_array()) {
        for (const auto& r : data) {
            // A field that is missing or not a string shows as empty, so a malformed record still
            // gets a line.
            auto campo = [&r](const char* k) {
                return r.is_object() && r.contains(k) && r[k].is_string() ? r[k].get<std::string>()
                                                                          : std::string();
            };
            // "..." is appended even when the message is shorter than 40 characters.
            const std::string linea = campo("Hora") + " - " + campo("Numero") + ": " +
                                      primeros_code_points(campo("Mensaje"), 40) + "...";
            auto* l = new QLabel(QString::fromStdString(linea));
            l->setAlignment(Qt::AlignLeft);
            // Plain text keeps Qt from interpreting markup in a message, so a message containing
            // <b> is shown literally.
            l->setTextFormat(Qt::PlainText);
            lista->addWidget(l);
        }
    }
    d->show();
    return d;
}

void exportar_evento(const QString& n, const JsonOrdenado& d, QWidget* parent) {
    QString propuesto = QStringLiteral("historial_") + n + QStringLiteral(".xlsx");
    // Colons in the event id would become part of the file name, so each is replaced: "12:30"
    // turns into "12-30".
    propuesto.replace(':', '-');
    const auto destino = prompts().save_file(parent, QStringLiteral("Exportar Excel"), propuesto,
                                             QStringLiteral("Excel (*.xlsx)"));
    // A cancelled save dialog gives no path, and nothing is written.
    if (!destino)
        return;
    const std::string error = exportar_evento_xlsx(destino->toStdString(), d);
    if (!error.empty()) {
        // The user must not believe the export exists when it does not.
        prompts().error(parent, QStringLiteral("Error al exportar"), QString::fromStdString(error));
        return;
    }
    // Success is reported only after exportar_evento_xlsx returned an empty string.
    prompts().info(parent, QStringLiteral("OK"), QStringLiteral("Exportado correctamente."));
}

} // namespace velmora
