#pragma once
// The history viewer, the event detail dialog and the export.
#include "records/historial.hpp"

#include <QString>

class QDialog;
class QWidget;

namespace velmora {

class VelmoraLite;

QDialog* abrir_historial(VelmoraLite& app);
QDialog* ver_detalle_evento(const QString& eid, const JsonOrdenado& data, QWidget* parent);
void exportar_evento(const QString& n, const JsonOrdenado& d, QWidget* parent);

} // namespace velmora
