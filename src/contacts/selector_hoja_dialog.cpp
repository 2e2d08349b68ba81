/*
 * Shows a modal sheet chooser and blocks in exec until it closes, then returns the confirmed text.
 */
#include "contacts/selector_hoja_dialog.hpp"

#include "app/estilo_ui.hpp"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

std::optional<QString> elegir_hoja_dialog(QWidget* parent, const QStringList& hojas) {
    QDialog d(parent);
    d.setWindowTitle(QStringLiteral("Seleccionar Hoja"));
    d.setFixedSize(340, 240);
    d.setModal(true);
    auto* l = new QVBoxLayout(&d);
    auto* titulo = estilo::etiqueta(
        QString::fromUtf8("El archivo tiene %1 hojas.\nSelecciona cuál usar:").arg(hojas.size()),
        estilo::arial(12, true), QStringLiteral("black"), &d);
    titulo->setAlignment(Qt::AlignCenter);
    l->addWidget(titulo);
    auto* combo = new QComboBox(&d);
    // The combo is editable, so the returned text can be a typed name that is not in the list.
    combo->setEditable(true);
    combo->addItems(hojas);
    combo->setCurrentIndex(0);
    combo->setFixedWidth(270);
    l->addWidget(combo, 0, Qt::AlignHCenter);
    auto* confirmar = estilo::boton(QString::fromUtf8("✅ Confirmar"), estilo::VERDE_OSCURO, &d);
    confirmar->setFixedHeight(36);
    l->setContentsMargins(20, 15, 20, 15);
    l->addWidget(confirmar);
    std::optional<QString> elegida;
    // Locals are captured by reference. d.exec() blocks below until the dialog closes, so they
    // still exist at every click.
    QObject::connect(confirmar, &QPushButton::clicked, &d, [&] {
        elegida = combo->currentText();
        d.accept();
    });
    QTimer::singleShot(50, &d, [&d] { d.raise(); });
    // Closing the dialog without Confirmar leaves elegida as nullopt.
    d.exec();
    return elegida;
}

} // namespace velmora
