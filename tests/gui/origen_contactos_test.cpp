// Loading the contact source from the main window, with scripted dialogs.
#include "app/log.hpp"
#include "app/prompts_ui.hpp"
#include "app/velmora_lite_window.hpp"
#include "contacts/origen_contactos_ui.hpp"
#include "guion_prompts.hpp"
#include "sim_server.hpp"
#include "support/test_support.hpp"

#include "app/settings.hpp"
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

using Guion = velmora::test::GuionPrompts;

// The same polling as in the window tests, with a fixed 10 s limit.
bool esperar(const std::function<bool()>& listo) {
    const auto fin = std::chrono::steady_clock::now() + 10s;
    while (!listo() && std::chrono::steady_clock::now() < fin)
        QTest::qWait(20);
    return listo();
}

// Fixture with a real window, scripted prompts, and a data folder for the generated workbooks.
class Origen : public VentanaConGuion {
protected:
    // Runs a flow and waits until the user has been told something.
    void correr(const std::function<void()>& flujo) {
        // Loaders finish asynchronously, so the flow counts as done only when the number of info
        // or error prompts has grown past the count taken before it ran.
        const auto antes =
            std::count_if(guion.vistos.begin(), guion.vistos.end(),
                          [](const auto& v) { return v.tipo == "info" || v.tipo == "error"; });
        flujo();
        ASSERT_TRUE(esperar([&] {
            return std::count_if(guion.vistos.begin(), guion.vistos.end(), [](const auto& v) {
                       return v.tipo == "info" || v.tipo == "error";
                   }) > antes;
        }));
    }
    // Writes and runs a Python script that uses openpyxl, so /usr/bin/python3 and that module must
    // be present. Each sheet gets a header C1..Cn (columnas 8 gives range(1, 9), so C1..C8), then
    // Ana, an optional empty row, and Luis. The first sheet renames the active one; the others are
    // created.
    std::string xlsx(const std::string& nombre, const std::vector<std::string>& hojas, int columnas,
                     bool fila_vacia = false) {
        std::string py = "import openpyxl\nwb=openpyxl.Workbook()\nws=wb.active\n";
        for (std::size_t i = 0; i < hojas.size(); ++i) {
            py += i == 0 ? "ws.title='" + hojas[i] + "'\n"
                         : "ws=wb.create_sheet('" + hojas[i] + "')\n";
            py +=
                "ws.append(['C%d' % k for k in range(1, " + std::to_string(columnas + 1) + ")])\n";
            py += "ws.append(['Ana', 8095551234])\n";
            if (fila_vacia)
                py += "ws.append([])\n";
            py += "ws.append(['Luis', 8295550123])\n";
        }
        const auto path = (datos.path() / nombre).string();
        py += "wb.save('" + path + "')\n";
        const auto script = datos.path() / "make.py";
        std::ofstream(script) << py;
        EXPECT_EQ(std::system(("/usr/bin/python3 " + script.string()).c_str()), 0);
        return path;
    }
    // Callers must have seen at least one prompt before reading the last one.
    const Guion::Visto& ultimo() { return guion.vistos.back(); }
};

} // namespace

// The cancelled text prompt must still be recorded. The loader runs after a delay, so the test
// waits for any prompt before checking it.
TEST_F(Origen, SourceDialogOffersBothKinds) {
    auto* d = dialogo_seleccion_origen(*w);
    EXPECT_EQ(d->windowTitle(), "Seleccionar Origen");
    EXPECT_EQ(d->size(), QSize(360, 200));
    const auto botones = d->findChildren<QPushButton*>();
    ASSERT_EQ(botones.size(), 2);
    EXPECT_EQ(botones[0]->text(), QString::fromUtf8("📄 Archivo Excel (.xlsx / .xls)"));
    EXPECT_EQ(botones[1]->text(), QString::fromUtf8("🔗 Google Sheets (URL pública)"));
    guion.textos.push_back(std::nullopt); // the Sheets prompt is cancelled
    botones[1]->click();
    EXPECT_TRUE(esperar([&] { return !guion.vistos.empty(); })) << "the loader starts 100 ms later";
    EXPECT_EQ(ultimo().tipo, "text");
    EXPECT_EQ(ultimo().titulo, "Google Sheets");
}

// A workbook with a single sheet never calls the sheet chooser. The preview lists the first six
// columns and "(+2)" for the other two of eight, and the blank row counts, giving 3 rows.
TEST_F(Origen, OneSheetLoadsWithoutTheChooserAndShowsThePreview) {
    const auto ocho = xlsx("ocho.xlsx", {"Datos"}, 8, /*fila_vacia=*/true);
    guion.archivos.push_back(QString::fromStdString(ocho));
    // With a session set and an Excel source, the send button is enabled once events are
    // processed.
    w->sesion_iniciada = true;
    correr([&] { w->cargar_excel(); });
    EXPECT_TRUE(guion.hojas_ofrecidas.isEmpty());
    EXPECT_EQ(ultimo().titulo, QString::fromUtf8("✅ Excel cargado"));
    EXPECT_EQ(
        ultimo().texto,
        QString::fromUtf8(
            "Archivo: ocho.xlsx\nHoja: Datos\nFilas: 3\nColumnas: C1, C2, C3, C4, C5, C6... (+2)"))
        << "a blank row between two contacts counts";
    EXPECT_EQ(w->lbl_contactos->text(), QString::fromUtf8("📋 3 contactos cargados"));
    EXPECT_EQ(w->frame_columnas->findChildren<QPushButton*>().size(), 8);
    EXPECT_EQ(w->fuente().archivo_excel->filename(), "ocho.xlsx");
    QApplication::processEvents();
    EXPECT_TRUE(w->btn_accion->isEnabled());

    // With three sheets, all three are offered; picking B loads it, and six columns are listed
    // without a "(+n)" suffix.
    const auto seis = xlsx("seis.xlsx", {"A", "B", "C"}, 6);
    guion.archivos.push_back(QString::fromStdString(seis));
    guion.hojas.push_back(QStringLiteral("B"));
    correr([&] { w->cargar_excel(); });
    EXPECT_EQ(guion.hojas_ofrecidas, (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(ultimo().texto.endsWith("Columnas: C1, C2, C3, C4, C5, C6"))
        << ultimo().texto.toStdString();
    EXPECT_EQ(*w->fuente().hoja_seleccionada, "B");
}

// A CSV and a file that starts like a zip but is not one both fail with the same title, and the
// previous workbook stays the source.
TEST_F(Origen, FailuresLeaveThePreviousSource) {
    const auto bueno = xlsx("bueno.xlsx", {"Datos"}, 2);
    guion.archivos.push_back(QString::fromStdString(bueno));
    correr([&] { w->cargar_excel(); });
    const auto csv = datos.path() / "lista.csv";
    std::ofstream(csv) << "Nombre,Telefono\nAna,8095551234\n";
    const auto roto = datos.path() / "roto.xlsx";
    std::ofstream(roto) << "PK\x03\x04 no es un zip";
    for (const auto& malo : {csv, roto}) {
        guion.archivos.push_back(QString::fromStdString(malo.string()));
        correr([&] { w->cargar_excel(); });
        EXPECT_EQ(ultimo().tipo, "error");
        EXPECT_EQ(ultimo().titulo, "Error al abrir Excel") << malo;
        EXPECT_EQ(w->fuente().archivo_excel->filename(), "bueno.xlsx");
    }
    // A cancelled file dialog shows no prompt, so correr cannot be used; a fixed 100 ms wait
    // stands in.
    guion.archivos.push_back(std::nullopt);
    w->cargar_excel();
    QTest::qWait(100);
    EXPECT_EQ(w->fuente().archivo_excel->filename(), "bueno.xlsx") << "cancel changes nothing";
}

// The Sheets host is pointed at the simulator. DOC1 is served behind a redirect, PRIV answers 403,
// and VACIA has only a header and a blank row.
TEST_F(Origen, GoogleSheetsCasesAgainstTheSimulator) {
    wa_sim::WaSim sim;
    ASSERT_NE(sim.start(), 0);
    settings::set_override("SHEETS_HOST", std::string(sim.base_url().c_str()));
    sim.set_sheet("DOC1", "123", "Nombre,Telefono\nAna,8095551234\n,\nLuis,8295550123\n", 200,
                  "text/csv; charset=utf-8", /*redirect=*/true);
    sim.set_sheet("PRIV", "", "", 403);
    sim.set_sheet("VACIA", "", "Nombre,Telefono\n,\n");

    // The surrounding spaces are trimmed, and the id and gid from the pasted link become the
    // export path checked below.
    guion.textos = {QStringLiteral("  https://docs.google.com/spreadsheets/d/DOC1/edit#gid=123  ")};
    correr([&] { w->cargar_google_sheets(); });
    EXPECT_EQ(ultimo().titulo, QString::fromUtf8("✅ Google Sheets cargado"));
    // Unlike the Excel loader, the "," blank row is dropped, so 2 rows remain.
    EXPECT_EQ(ultimo().texto, QString::fromUtf8("Filas: 2\nColumnas: Nombre, Telefono"))
        << "the blank row is dropped";
    EXPECT_EQ(sim.sheet_requests().back(), "/spreadsheets/d/DOC1/export?format=csv&gid=123");
    EXPECT_EQ(w->status_label->text(), QString::fromUtf8("✅ Google Sheets cargado"));
    EXPECT_TRUE(w->fuente().is_google_sheets);
    EXPECT_FALSE(w->fuente().archivo_excel);

    struct Caso {
        QString pegada, titulo, texto;
    };
    const Caso casos[] = {
        {"https://docs.google.com/spreadsheets/u/0/", QString::fromUtf8("URL inválida"),
         QString::fromUtf8("No se reconoció el ID del Google Sheets.")},
        {"https://docs.google.com/spreadsheets/d/PRIV/edit", "Sin acceso",
         QString::fromUtf8("La hoja no es pública.")},
        {"https://docs.google.com/spreadsheets/d/NOPE/edit", "Error de descarga",
         QString::fromUtf8("Código HTTP: 404")},
        {"https://docs.google.com/spreadsheets/d/VACIA/edit", QString::fromUtf8("Hoja vacía"),
         QString::fromUtf8("La hoja no tiene datos.")},
    };
    // Each failing link shows its own title and text and leaves the earlier Sheets source in
    // place.
    for (const auto& c : casos) {
        guion.textos.push_back(c.pegada);
        correr([&] { w->cargar_google_sheets(); });
        EXPECT_EQ(ultimo().titulo, c.titulo);
        EXPECT_EQ(ultimo().texto, c.texto);
        EXPECT_TRUE(w->fuente().is_google_sheets) << "the previous source stays";
    }
    EXPECT_EQ(w->status_label->text(), QString::fromUtf8("⏳ Descargando Google Sheets..."))
        << "after a failed download the status keeps its text";

    // With the simulator stopped, the download itself fails and only the generic error title is
    // shown; the override is then cleared.
    sim.stop();
    guion.textos.push_back(QStringLiteral("https://docs.google.com/spreadsheets/d/DOC1/edit"));
    correr([&] { w->cargar_google_sheets(); });
    EXPECT_EQ(ultimo().titulo, "Error al cargar Google Sheets");
    settings::set_override("SHEETS_HOST", std::nullopt);
}
