#pragma once
// The look of the application: rounded, flat buttons and panels through style sheets, and
// the fonts of the layout (Arial and Courier resolve to metric-compatible fonts on Linux).
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velmora::estilo {

inline const QString AZUL = "#3B8ED0"; // default button colour
inline const QString VERDE_OSCURO = "#128C7E";
inline const QString GRIS = "#808080";

QFont arial(int puntos, bool negrita = false, bool cursiva = false);
QFont courier(int puntos, bool negrita = false);

// A flat button with rounded corners. An empty `hover` darkens `color`.
QPushButton* boton(const QString& texto, const QString& color, QWidget* parent,
                   const QString& hover = {}, const QString& color_texto = "white", int radio = 6);
QLabel* etiqueta(const QString& texto, const QFont& font, const QString& color, QWidget* parent);
void color_texto(QLabel* label, const QString& color);

// The application's secondary windows: modal, fixed size, deleted once closed, raised 50 ms
// after they open. `preparar_dialogo` does it for a dialog of a class of its own.
void preparar_dialogo(QDialog* d, const QString& titulo, QSize tamano);
QDialog* dialogo_modal(QWidget* parent, const QString& titulo, QSize tamano);
// A scrollable list of a fixed size, added to `layout`; rows go into the returned layout.
QVBoxLayout* lista_desplazable(QBoxLayout* layout, QSize tamano);

} // namespace velmora::estilo
