#pragma once
// Choosing and loading the contact source: an Excel workbook or a public Google Sheets
// document. Reading and downloading run in the background; what the user sees keeps its order.
#include <QString>

class QDialog;

namespace velmora {

class VelmoraLite;

// "Seleccionar Origen": two buttons, each closing the window and starting its loader 100 ms
// later. Returns the (non-blocking, modal) window.
QDialog* dialogo_seleccion_origen(VelmoraLite& app);
void cargar_excel(VelmoraLite& app);
void _confirmar_hoja(VelmoraLite& app, const QString& archivo, const QString& hoja);
void cargar_google_sheets(VelmoraLite& app);

} // namespace velmora
