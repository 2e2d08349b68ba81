#pragma once
// The sheet chooser of a workbook with several sheets.
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace velmora {

// Modal "Seleccionar Hoja": the combo box's text when confirmed, nullopt when closed.
std::optional<QString> elegir_hoja_dialog(QWidget* parent, const QStringList& hojas);

} // namespace velmora
