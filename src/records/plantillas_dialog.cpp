/*
 * Connects the template store to the main window: it saves the current text and image as a
 * template and opens a manager dialog whose rows load or delete one. Loading and deleting change
 * app's widgets or the files under app.templates_path, and each closes the manager that called it;
 * deleting then opens a new manager so the list matches the folder again. Button handlers reach
 * the window through a QPointer and do nothing once the window has been destroyed.
 */
#include "records/plantillas_dialog.hpp"

#include "app/estilo_ui.hpp"
#include "app/prompts_ui.hpp"
#include "app/text_util.hpp"
#include "app/velmora_lite_window.hpp"
#include "records/plantillas.hpp"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

void guardar_plantilla_manual(VelmoraLite& app) {
    // The text is trimmed before the empty check and saved trimmed, so input made only of
    // whitespace counts as empty.
    const std::string texto = trim(app.text_box->toPlainText().toStdString());
    if (texto.empty()) {
        prompts().warning(&app, QString::fromUtf8("Vacío"),
                          QStringLiteral("Escribe un mensaje antes de guardar."));
        return;
    }
    const auto nombre = prompts().text(&app, QStringLiteral("Guardar Plantilla"),
                                       QStringLiteral("Nombre de la plantilla:"));
    // Cancelling and an empty name both end without any message.
    if (!nombre || nombre->isEmpty())
        return;
    const std::string n = nombre->toStdString();
    // The name is checked here so the reason reaches the user as a warning; guardar_plantilla
    // repeats the check before writing.
    if (const auto problema = problema_nombre_plantilla(n)) {
        prompts().warning(&app, QString::fromUtf8("Nombre no válido"),
                          QString::fromStdString(*problema));
        return;
    }
    Plantilla p;
    p.texto = texto;
    // Only the attached image's path is stored in the template, not the image itself.
    if (app.imagen_adjunta)
        p.imagen = app.imagen_adjunta->string();
    p.posicion = app.imagen_posicion;
    const std::string error = guardar_plantilla(app.templates_path, n, p);
    if (!error.empty()) {
        // Not saved: say so rather than leave the user believing it was.
        prompts().error(&app, QStringLiteral("Error"),
                        QString::fromUtf8("No se pudo guardar la plantilla: %1")
                            .arg(QString::fromStdString(error)));
        return;
    }
    prompts().info(&app, QStringLiteral("Guardado"),
                   QString::fromUtf8("Plantilla '%1' guardada.").arg(*nombre));
}

QDialog* abrir_gestor_plantillas(VelmoraLite& app) {
    auto* d = estilo::dialogo_modal(&app, QStringLiteral("Plantillas"), {400, 420});
    auto* raiz = new QVBoxLayout(d);
    auto* lista = estilo::lista_desplazable(raiz, {360, 340});
    const auto archivos = listar_plantillas(app.templates_path);
    // The empty-list label gets no parent here; adding it to the layout reparents it to the
    // layout's widget.
    if (archivos.empty())
        lista->addWidget(estilo::etiqueta(QStringLiteral("No hay plantillas guardadas."), d->font(),
                                          estilo::GRIS, nullptr));
    // The QPointer turns null if the main window is destroyed, which is why every handler below
    // tests it before use.
    QPointer<VelmoraLite> ventana(&app);
    for (const auto& a : archivos) {
        const QString arch = QString::fromStdString(a);
        // The row has no parent yet; adding it to lista gives it one.
        auto* fila = new QWidget();
        auto* fl = new QHBoxLayout(fila);
        fl->setContentsMargins(0, 0, 0, 0);
        auto* cargar = estilo::boton(QString::fromUtf8("📄 ") +
                                         QString::fromStdString(nombre_visible_plantilla(a)),
                                     estilo::AZUL, fila);
        cargar->setFixedSize(240, 28);
        auto* borrar = estilo::boton(QString::fromUtf8("🗑"), QStringLiteral("#C0392B"), fila);
        borrar->setFixedSize(40, 28);
        // arch is the file name including ".json", captured per row; d as context disconnects the
        // lambda when the dialog is destroyed.
        QObject::connect(cargar, &QPushButton::clicked, d, [ventana, arch, d] {
            if (ventana)
                _cargar_plantilla(*ventana, arch, d);
        });
        QObject::connect(borrar, &QPushButton::clicked, d, [ventana, arch, d] {
            if (ventana)
                _eliminar_plantilla(*ventana, arch, d);
        });
        fl->addWidget(cargar);
        fl->addWidget(borrar);
        fl->addStretch();
        lista->addWidget(fila);
    }
    auto* cerrar = estilo::boton(QStringLiteral("Cerrar"), estilo::AZUL, d);
    QObject::connect(cerrar, &QPushButton::clicked, d, &QDialog::close);
    raiz->addWidget(cerrar);
    d->show();
    return d;
}

void _cargar_plantilla(VelmoraLite& app, const QString& arch, QDialog* parent) {
    // arch comes from the folder listing, not from typed input, and is joined to the folder as is.
    const auto leida = leer_plantilla(app.templates_path / arch.toStdString());
    if (!leida.plantilla) {
        prompts().error(parent, QStringLiteral("Error"), QString::fromStdString(leida.error));
        return;
    }
    const Plantilla& p = *leida.plantilla;
    app.text_box->setPlainText(QString::fromStdString(p.texto));
    std::error_code ec;
    // An image is restored only when its recorded path is non-empty and still exists on disk; a
    // template without one goes through _quitar_imagen instead, and its position is applied only
    // together with an image.
    if (p.imagen && !p.imagen->empty() && std::filesystem::exists(*p.imagen, ec)) {
        app.imagen_adjunta = std::filesystem::path(*p.imagen);
        QString nombre = QFileInfo(QString::fromStdString(*p.imagen)).fileName();
        // Names longer than 28 characters are cut to 25 plus "...", so the label stays at 28 at
        // most: a 30-character name shows its first 25.
        if (nombre.size() > 28)
            nombre = nombre.left(25) + QStringLiteral("...");
        app.lbl_img_adjunta->setText(QString::fromUtf8("📷 ") + nombre);
        estilo::color_texto(app.lbl_img_adjunta, estilo::VERDE_OSCURO);
        app.btn_quitar_img->show();
        app.imagen_posicion = p.posicion;
        // Any position other than "arriba" selects the second segment.
        app.img_pos_seg->setCurrentIndex(p.posicion == "arriba" ? 0 : 1);
    } else {
        app._quitar_imagen();
    }
    // The manager closes only after a successful load; after an error it stays open.
    if (parent)
        parent->close();
}

void _eliminar_plantilla(VelmoraLite& app, const QString& arch, QDialog* parent) {
    const QString nombre = QString::fromStdString(nombre_visible_plantilla(arch.toStdString()));
    // Nothing is removed unless the user confirms.
    if (!prompts().ask(parent, QStringLiteral("Eliminar"),
                       QString::fromUtf8("¿Eliminar la plantilla '%1'?").arg(nombre)))
        return;
    std::error_code ec;
    const auto path = app.templates_path / arch.toStdString();
    // remove returns false both on an error and when the file is already gone; ec tells the two
    // cases apart in the message.
    if (!std::filesystem::remove(path, ec)) {
        prompts().error(
            parent, QStringLiteral("Error"),
            QString::fromStdString(ec ? ec.message() : "No existe el archivo " + path.string()));
        return;
    }
    if (parent)
        parent->close();
    // A new manager is built from the folder's current contents, so the deleted row no longer
    // appears.
    abrir_gestor_plantillas(app);
}

} // namespace velmora
