#pragma once
// Saving, listing, loading and deleting message templates from the main window.
#include <QString>

class QDialog;

namespace velmora {

class VelmoraLite;

void guardar_plantilla_manual(VelmoraLite& app);
QDialog* abrir_gestor_plantillas(VelmoraLite& app);
void _cargar_plantilla(VelmoraLite& app, const QString& arch, QDialog* parent);
void _eliminar_plantilla(VelmoraLite& app, const QString& arch, QDialog* parent);

} // namespace velmora
