/*
 * Builds widgets with a shared look: fonts with a generic fallback, flat buttons whose hover and
 * disabled colours are derived from their base colour, coloured labels, fixed-size modal dialogs
 * and a fixed-size scrolling list. Each builder returns a new widget for its caller's parent or
 * layout to hold.
 */
#include "app/estilo_ui.hpp"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace velmora::estilo {

QFont arial(int puntos, bool negrita, bool cursiva) {
    // The style hint lets Qt fall back to any sans-serif font when Arial is absent.
    QFont f(QStringLiteral("Arial"), puntos, negrita ? QFont::Bold : QFont::Normal, cursiva);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont courier(int puntos, bool negrita) {
    QFont f(QStringLiteral("Courier"), puntos, negrita ? QFont::Bold : QFont::Normal);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

QPushButton* boton(const QString& texto, const QString& color, QWidget* parent,
                   const QString& hover, const QString& color_texto, int radio) {
    auto* b = new QPushButton(texto, parent);
    // darker(118) divides the colour's brightness by 1.18.
    const QString h = hover.isEmpty() ? QColor(color).darker(118).name() : hover;
    // Disabled: the colour washed towards the window's gray, so it never reads as active.
    const QColor base(color), gris("#C8CCCF");
    // Each channel is (base + 2·gray)/3; for the default blue #3B8ED0 this gives 153, 183 and 207,
    // which is #99B7CF.
    const QColor apagado((base.red() + 2 * gris.red()) / 3, (base.green() + 2 * gris.green()) / 3,
                         (base.blue() + 2 * gris.blue()) / 3);
    b->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %3; border: none; "
                       "border-radius: %4px; padding: 2px 4px; }"
                       "QPushButton:hover { background-color: %2; }"
                       "QPushButton:disabled { background-color: %5; color: #F4F6F6; }")
            .arg(color, h, color_texto)
            .arg(radio)
            .arg(apagado.name()));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* etiqueta(const QString& texto, const QFont& font, const QString& color, QWidget* parent) {
    auto* l = new QLabel(texto, parent);
    l->setFont(font);
    color_texto(l, color);
    return l;
}

void color_texto(QLabel* label, const QString& color) {
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(color));
}

void preparar_dialogo(QDialog* d, const QString& titulo, QSize tamano) {
    // The dialog deletes itself once closed, so callers must not keep using the pointer after
    // that.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(titulo);
    d->setFixedSize(tamano);
    d->setWindowModality(Qt::ApplicationModal);
    // With `d` as the timer's context, the raise is dropped if the dialog is deleted within the 50
    // ms.
    QTimer::singleShot(50, d, [d] { d->raise(); });
}

QDialog* dialogo_modal(QWidget* parent, const QString& titulo, QSize tamano) {
    auto* d = new QDialog(parent);
    preparar_dialogo(d, titulo, tamano);
    return d;
}

QVBoxLayout* lista_desplazable(QBoxLayout* layout, QSize tamano) {
    // The scroll area and its content widget get their owners from setWidget and addWidget;
    // setWidgetResizable lets the content stretch to the area's width.
    auto* scroll = new QScrollArea();
    scroll->setFixedSize(tamano);
    scroll->setWidgetResizable(true);
    auto* contenido = new QWidget();
    auto* lista = new QVBoxLayout(contenido);
    lista->setAlignment(Qt::AlignTop);
    scroll->setWidget(contenido);
    layout->addWidget(scroll, 0, Qt::AlignHCenter);
    return lista;
}

} // namespace velmora::estilo
