#pragma once
// The look of the application: rounded, flat buttons and panels through style sheets, and
// the fonts of the layout (Arial and Courier resolve to metric-compatible fonts on Linux).
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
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

} // namespace velmora::estilo
