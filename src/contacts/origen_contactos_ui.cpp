/*
 * Lets the user pick a contact source and loads it into the main window. Each loader asks for
 * input on the UI thread, then runs the file read or download on a detached thread. The result is
 * handed back through post, where a QPointer check drops it if the window has gone. A loaded
 * source is stored with set_fuente, the count label and column buttons are refreshed, and sending
 * is re-evaluated. Excel loads in two steps: cargar_excel lists the sheets and gets one chosen,
 * then _confirmar_hoja reads that sheet.
 */
#include "contacts/origen_contactos_ui.hpp"

#include "app/estilo_ui.hpp"
#include "app/prompts_ui.hpp"
#include "app/text_util.hpp"
#include "app/ui_post.hpp"
#include "app/velmora_lite_window.hpp"
#include "contacts/fuente_contactos.hpp"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

namespace velmora {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

void mostrar_cargados(VelmoraLite& app, const TablaContactos& t) {
    // The count is t.filas.size(), the data rows below the header.
    app.lbl_contactos->setText(QString::fromUtf8("📋 %1 contactos cargados").arg(t.filas.size()));
    app._actualizar_botones_columnas(t.columnas);
}

} // namespace

QDialog* dialogo_seleccion_origen(VelmoraLite& app) {
    auto* d = estilo::dialogo_modal(&app, QStringLiteral("Seleccionar Origen"), {360, 200});
    auto* l = new QVBoxLayout(d);
    l->setContentsMargins(20, 15, 20, 15);
    auto* texto =
        estilo::etiqueta(QStringLiteral("Selecciona el formato de tu lista de contactos:"),
                         estilo::arial(12, true), QStringLiteral("black"), d);
    texto->setWordWrap(true);
    texto->setMaximumWidth(320);
    texto->setAlignment(Qt::AlignCenter);
    l->addWidget(texto);
    auto* excel = estilo::boton(QString::fromUtf8("📄 Archivo Excel (.xlsx / .xls)"),
                                QStringLiteral("#1F7246"), d);
    excel->setFixedHeight(38);
    auto* sheets = estilo::boton(QString::fromUtf8("🔗 Google Sheets (URL pública)"),
                                 QStringLiteral("#4285F4"), d);
    sheets->setFixedHeight(38);
    l->addWidget(excel);
    l->addWidget(sheets);
    // The delayed loader uses the window as its timer context, so Qt drops the call if the window
    // is destroyed in the 100 ms after the dialog closes.
    QPointer<VelmoraLite> ventana(&app);
    QObject::connect(excel, &QPushButton::clicked, d, [d, ventana] {
        d->close();
        QTimer::singleShot(100, ventana, [ventana] { cargar_excel(*ventana); });
    });
    QObject::connect(sheets, &QPushButton::clicked, d, [d, ventana] {
        d->close();
        QTimer::singleShot(100, ventana, [ventana] { cargar_google_sheets(*ventana); });
    });
    d->show();
    // Activation is deferred so that it happens after the dialog has been shown.
    QTimer::singleShot(100, d, [d] { d->activateWindow(); });
    return d;
}

void cargar_excel(VelmoraLite& app) {
    const auto archivo =
        prompts().open_file(&app, QStringLiteral("Seleccionar archivo Excel"),
                            QStringLiteral("Archivos Excel (*.xlsx *.xls *.xlsm);;Todos (*.*)"));
    // Cancelling the file dialog ends here, with the source unchanged.
    if (!archivo)
        return;
    QPointer<VelmoraLite> ventana(&app);
    const std::string ruta = archivo->toStdString();
    // Everything the thread needs is captured by value, because the thread is detached and may
    // outlive this call.
    std::thread([ventana, ruta] {
        auto hojas = listar_hojas(ruta);
        post([ventana, ruta, hojas] {
            // The window may have closed while the workbook was being listed; in that case the
            // result is dropped.
            if (!ventana)
                return;
            if (!hojas.ok()) {
                prompts().error(ventana, QStringLiteral("Error al abrir Excel"), q(hojas.error));
                return;
            }
            if (hojas.valor->empty()) {
                prompts().error(ventana, QStringLiteral("Error"),
                                QString::fromUtf8("El archivo no tiene hojas válidas."));
                return;
            }
            QString hoja;
            // A single sheet is used without asking. With several sheets, dismissing the chooser
            // cancels the load.
            if (hojas.valor->size() == 1) {
                hoja = q(hojas.valor->front());
            } else {
                QStringList nombres;
                for (const auto& h : *hojas.valor)
                    nombres << q(h);
                const auto elegida = prompts().choose_sheet(ventana, nombres);
                if (!elegida)
                    return;
                hoja = *elegida;
            }
            _confirmar_hoja(*ventana, q(ruta), hoja);
        });
    }).detach();
}

void _confirmar_hoja(VelmoraLite& app, const QString& archivo, const QString& hoja) {
    QPointer<VelmoraLite> ventana(&app);
    const std::string ruta = archivo.toStdString(), nombre_hoja = hoja.toStdString();
    std::thread([ventana, ruta, nombre_hoja] {
        // A short read of the header plus at most 3 data rows checks the sheet first. The full
        // read runs only if that succeeded; otherwise completa stays empty and is never used.
        const auto cabecera = leer_tabla_excel(ruta, nombre_hoja, 3);
        const auto completa =
            cabecera.ok() ? leer_tabla_excel(ruta, nombre_hoja) : Leido<TablaContactos>{};
        post([ventana, ruta, nombre_hoja, cabecera, completa] {
            if (!ventana)
                return;
            if (!cabecera.ok()) {
                prompts().error(ventana, QStringLiteral("Error al leer hoja"), q(cabecera.error));
                return;
            }
            // The source points at this sheet from here on, even if the full read fails.
            EstadoAplicacion::FuenteContactos f;
            f.archivo_excel = ruta;
            f.hoja_seleccionada = nombre_hoja;
            ventana->set_fuente(f);
            if (!completa.ok()) {
                prompts().error(ventana, QStringLiteral("Error al leer hoja"), q(completa.error));
                return;
            }
            // Column names come from the short read and rows from the full one; both reads start
            // from the same header row.
            const auto& columnas = cabecera.valor->columnas;
            mostrar_cargados(*ventana, TablaContactos{columnas, completa.valor->filas});
            prompts().info(ventana, QString::fromUtf8("✅ Excel cargado"),
                           QString::fromUtf8("Archivo: %1\nHoja: %2\nFilas: %3\nColumnas: %4")
                               .arg(QFileInfo(q(ruta)).fileName(), q(nombre_hoja))
                               .arg(completa.valor->filas.size())
                               .arg(q(vista_previa_columnas(columnas))));
            ventana->evaluar_habilitacion_envio();
        });
    }).detach();
}

void cargar_google_sheets(VelmoraLite& app) {
    const auto respuesta =
        prompts().text(&app, QStringLiteral("Google Sheets"),
                       QString::fromUtf8("Pega la URL completa de tu Google Sheets:\n\n"
                                         "⚠️ La hoja debe ser PÚBLICA"));
    if (!respuesta)
        return;
    // Surrounding spaces are dropped. An empty answer cancels silently, while an unrecognised URL
    // shows an error.
    const std::string pegada = trim(respuesta->toStdString());
    if (pegada.empty())
        return;
    // The pasted address is turned into an export URL; nullopt means no document ID was found in
    // it.
    const auto url = url_exportacion_sheets(pegada);
    if (!url) {
        prompts().error(&app, QString::fromUtf8("URL inválida"),
                        QString::fromUtf8("No se reconoció el ID del Google Sheets."));
        return;
    }
    // This status is shown while the download runs on the background thread.
    app.status_label->setText(QString::fromUtf8("⏳ Descargando Google Sheets..."));
    estilo::color_texto(app.status_label, QStringLiteral("#3498DB"));
    QPointer<VelmoraLite> ventana(&app);
    const std::string direccion = *url;
    std::thread([ventana, direccion] {
        const auto d = descargar_google_sheets(direccion);
        post([ventana, direccion, d] {
            if (!ventana)
                return;
            using E = DescargaSheets::Estado;
            // Every state other than ok shows its own message and returns before set_fuente, so
            // the current source is kept.
            switch (d.estado) {
            case E::sin_acceso:
                prompts().error(ventana, QStringLiteral("Sin acceso"),
                                QString::fromUtf8("La hoja no es pública."));
                return;
            case E::error_http:
                prompts().error(ventana, QStringLiteral("Error de descarga"),
                                QString::fromUtf8("Código HTTP: %1").arg(d.codigo));
                return;
            case E::vacia:
                prompts().error(ventana, QString::fromUtf8("Hoja vacía"),
                                QString::fromUtf8("La hoja no tiene datos."));
                return;
            case E::fallo:
                prompts().error(ventana, QStringLiteral("Error al cargar Google Sheets"),
                                q(d.error));
                return;
            case E::ok:
                break;
            }
            EstadoAplicacion::FuenteContactos f;
            // A freshly built FuenteContactos is filled with the Sheets fields only.
            f.is_google_sheets = true;
            f.google_sheets_url = direccion;
            ventana->set_fuente(f);
            mostrar_cargados(*ventana, d.tabla);
            ventana->status_label->setText(QString::fromUtf8("✅ Google Sheets cargado"));
            estilo::color_texto(ventana->status_label, QStringLiteral("green"));
            prompts().info(ventana, QString::fromUtf8("✅ Google Sheets cargado"),
                           QString::fromUtf8("Filas: %1\nColumnas: %2")
                               .arg(d.tabla.filas.size())
                               .arg(q(vista_previa_columnas(d.tabla.columnas))));
            ventana->evaluar_habilitacion_envio();
        });
    }).detach();
}

} // namespace velmora
