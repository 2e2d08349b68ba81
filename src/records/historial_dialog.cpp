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

namespace {

// A modal dialog with a fixed size and a scrollable list area.
QDialog* dialogo_con_lista(QWidget* parent, const QString& titulo, QSize tamano, QSize area,
                           QVBoxLayout** lista, QVBoxLayout** raiz) {
    auto* d = new QDialog(parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(titulo);
    d->setFixedSize(tamano);
    d->setWindowModality(Qt::ApplicationModal);
    *raiz = new QVBoxLayout(d);
    auto* scroll = new QScrollArea(d);
    scroll->setFixedSize(area);
    scroll->setWidgetResizable(true);
    auto* contenido = new QWidget();
    *lista = new QVBoxLayout(contenido);
    (*lista)->setAlignment(Qt::AlignTop);
    scroll->setWidget(contenido);
    (*raiz)->addWidget(scroll, 0, Qt::AlignHCenter);
    QTimer::singleShot(50, d, [d] { d->raise(); });
    return d;
}

} // namespace

QDialog* abrir_historial(VelmoraLite& app) {
    QVBoxLayout *lista = nullptr, *raiz = nullptr;
    auto* d = dialogo_con_lista(&app, QStringLiteral("Historial de Eventos"), {500, 500},
                                {450, 450}, &lista, &raiz);
    QTimer::singleShot(100, d, [d] { d->activateWindow(); });
    std::error_code ec;
    if (!std::filesystem::exists(app.history_file, ec)) {
        lista->addWidget(
            estilo::etiqueta(QString::fromUtf8("Sin historial aún."), d->font(), estilo::GRIS, d));
    } else if (const auto historial = leer_historial(app.history_file)) {
        std::vector<std::pair<std::string, JsonOrdenado>> eventos;
        for (auto it = historial->begin(); it != historial->end(); ++it)
            eventos.emplace_back(it.key(), it.value());
        for (auto it = eventos.rbegin(); it != eventos.rend(); ++it) {
            const auto n = it->second.is_array() ? it->second.size() : 0;
            auto* b = estilo::boton(QString::fromUtf8("📋 %1  (%2 mensajes)")
                                        .arg(QString::fromStdString(it->first))
                                        .arg(n),
                                    estilo::AZUL, d);
            b->setMinimumHeight(30);
            const QString eid = QString::fromStdString(it->first);
            const JsonOrdenado registros = it->second; // as read when the viewer opened
            QObject::connect(b, &QPushButton::clicked, d,
                             [eid, registros, d] { ver_detalle_evento(eid, registros, d); });
            lista->addWidget(b);
        }
    }
    d->show();
    return d;
}

QDialog* ver_detalle_evento(const QString& eid, const JsonOrdenado& data, QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(eid);
    d->setFixedSize(450, 400);
    d->setWindowModality(Qt::ApplicationModal);
    auto* raiz = new QVBoxLayout(d);
    auto* exportar =
        estilo::boton(QString::fromUtf8("📥 Exportar Excel"), QStringLiteral("#1F7246"), d);
    exportar->setMinimumHeight(30);
    QObject::connect(exportar, &QPushButton::clicked, d,
                     [eid, data, d] { exportar_evento(eid, data, d); });
    raiz->addWidget(exportar);
    auto* scroll = new QScrollArea(d);
    scroll->setFixedSize(400, 300);
    scroll->setWidgetResizable(true);
    auto* contenido = new QWidget();
    auto* lista = new QVBoxLayout(contenido);
    lista->setAlignment(Qt::AlignTop);
    if (data.is_array()) {
        for (const auto& r : data) {
            auto campo = [&r](const char* k) {
                return r.is_object() && r.contains(k) && r[k].is_string() ? r[k].get<std::string>()
                                                                          : std::string();
            };
            const std::string linea = campo("Hora") + " - " + campo("Numero") + ": " +
                                      primeros_code_points(campo("Mensaje"), 40) + "...";
            auto* l = new QLabel(QString::fromStdString(linea), contenido);
            l->setAlignment(Qt::AlignLeft);
            l->setTextFormat(Qt::PlainText);
            lista->addWidget(l);
        }
    }
    scroll->setWidget(contenido);
    raiz->addWidget(scroll, 0, Qt::AlignHCenter);
    QTimer::singleShot(50, d, [d] { d->raise(); });
    d->show();
    return d;
}

void exportar_evento(const QString& n, const JsonOrdenado& d, QWidget* parent) {
    QString propuesto = QStringLiteral("historial_") + n + QStringLiteral(".xlsx");
    propuesto.replace(':', '-');
    const auto destino = prompts().save_file(parent, QStringLiteral("Exportar Excel"), propuesto,
                                             QStringLiteral("Excel (*.xlsx)"));
    if (!destino)
        return;
    const std::string error = exportar_evento_xlsx(destino->toStdString(), d);
    if (!error.empty()) {
        // The user must not believe the export exists when it does not.
        prompts().error(parent, QStringLiteral("Error al exportar"), QString::fromStdString(error));
        return;
    }
    prompts().info(parent, QStringLiteral("OK"), QStringLiteral("Exportado correctamente."));
}

} // namespace velmora
