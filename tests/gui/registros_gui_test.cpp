// History viewer and template manager, built for real with scripted dialogs.
#include "app/prompts_ui.hpp"
#include "app/velmora_lite_window.hpp"
#include "guion_prompts.hpp"
#include "records/historial.hpp"
#include "records/historial_dialog.hpp"
#include "records/plantillas.hpp"
#include "records/plantillas_dialog.hpp"
#include "support/test_support.hpp"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using Guion = velmora::test::GuionPrompts;

// Collects the text of every QPushButton below w, in findChildren order. The tests compare this
// list to check which entries a dialog shows and in what order.
QStringList textos_botones(QWidget* w) {
    QStringList out;
    for (auto* b : w->findChildren<QPushButton*>())
        out << b->text();
    return out;
}

// Points the window's history file and Templates folder into datos for each test. Every test
// therefore starts with no history file and with an empty Templates folder that already exists.
class Registros : public VentanaConGuion {
protected:
    void SetUp() override {
        VentanaConGuion::SetUp();
        w->history_file = datos.path() / "history_events.json";
        w->templates_path = datos.path() / "Templates";
        // Only the Templates folder is created here. The history file stays absent so the first
        // viewer check sees the no-history case.
        fs::create_directories(w->templates_path);
    }
};

} // namespace

// With no history file, the viewer shows exactly one label, the no-history text, at a fixed
// 500x500 size.
TEST_F(Registros, ViewerNewestFirstAndDetailLines) {
    auto* vacio = abrir_historial(*w);
    EXPECT_EQ(vacio->windowTitle(), "Historial de Eventos");
    EXPECT_EQ(vacio->size(), QSize(500, 500));
    ASSERT_EQ(vacio->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(vacio->findChildren<QLabel*>()[0]->text(), QString::fromUtf8("Sin historial aún."));
    vacio->close();

    // An empty JSON object counts as a history with zero events. The viewer then shows neither the
    // no-history label nor any event button, which differs from the missing-file case above.
    std::ofstream(w->history_file) << "{}";
    auto* nada = abrir_historial(*w);
    EXPECT_TRUE(nada->findChildren<QLabel*>().isEmpty());
    EXPECT_TRUE(nada->findChildren<QPushButton*>().isEmpty());
    nada->close();
    fs::remove(w->history_file);

    // Three sends are grouped into two events. The buttons must list the newest event first, each
    // with its message count: 20260102 with 2 messages comes before 20260101 with 1.
    registrar_envio(w->history_file, "Evento_20260101_100000", "18095551234", "Hola");
    registrar_envio(w->history_file, "Evento_20260102_100000", "13055550100",
                    "Mensaje largo con más de cuarenta caracteres, ñandú y\nsalto");
    registrar_envio(w->history_file, "Evento_20260102_100000", "18295550123", "Otro");
    auto* visor = abrir_historial(*w);
    EXPECT_EQ(textos_botones(visor),
              (QStringList{QString::fromUtf8("📋 Evento_20260102_100000  (2 mensajes)"),
                           QString::fromUtf8("📋 Evento_20260101_100000  (1 mensajes)")}));
    auto* detalle =
        ver_detalle_evento("Evento_20260102_100000",
                           (*leer_historial(w->history_file))["Evento_20260102_100000"], visor);
    EXPECT_EQ(detalle->windowTitle(), "Evento_20260102_100000");
    EXPECT_EQ(detalle->size(), QSize(450, 400));
    QStringList lineas;
    for (auto* l : detalle->findChildren<QLabel*>())
        lineas << l->text();
    ASSERT_EQ(lineas.size(), 2);
    // The expected time is read back from the stored entry, so the check does not depend on the
    // clock at send time.
    const std::string hora =
        (*leer_historial(w->history_file))["Evento_20260102_100000"][0]["Hora"];
    // A detail line is "hora - number: " followed by the first 40 characters of the message and
    // "...". "Mensaje largo con más de cuarenta caract" is 40 characters but 41 bytes because of
    // the á, so the cut counts characters. The newline further on never appears.
    EXPECT_EQ(lineas[0], QString::fromStdString(
                             hora + " - 13055550100: Mensaje largo con más de cuarenta caract..."));
    // "Otro" has only 4 characters, yet "..." is still appended.
    EXPECT_TRUE(lineas[1].endsWith(": Otro...")) << "the ellipsis follows short messages too";

    // Export: cancel does nothing; a chosen file is written and confirmed.
    guion.guardar = {std::nullopt, QString::fromStdString((datos.path() / "h.xlsx").string())};
    // The save dialog is scripted to cancel first (nullopt) and then to return h.xlsx. After the
    // cancel, the last prompt seen is the suggested file name, so no confirmation was shown. The
    // second click writes the file and shows the OK message.
    auto* exportar = detalle->findChildren<QPushButton*>().at(0);
    EXPECT_EQ(exportar->text(), QString::fromUtf8("📥 Exportar Excel"));
    exportar->click();
    EXPECT_EQ(guion.vistos.back().texto, "historial_Evento_20260102_100000.xlsx");
    exportar->click();
    EXPECT_TRUE(fs::exists(datos.path() / "h.xlsx"));
    EXPECT_EQ(guion.vistos.back().titulo, "OK");
    EXPECT_EQ(guion.vistos.back().texto, "Exportado correctamente.");
}

TEST_F(Registros, TemplatesSaveLoadDelete) {
    // Text made only of spaces, newlines and tabs counts as empty. Saving shows the "Vacío"
    // message and writes no template.
    w->text_box->setPlainText("  \n\t ");
    w->guardar_plantilla_manual();
    EXPECT_EQ(guion.vistos.back().titulo, QString::fromUtf8("Vacío"));
    EXPECT_TRUE(listar_plantillas(w->templates_path).empty());

    w->text_box->setPlainText("\n\nHola (Nombre) ñandú 🎉\n\n");
    // The name prompt is scripted twice. "../fuera" is refused with a warning, so the next save
    // receives "Saludo". The blank lines around the text are gone when it is loaded later.
    guion.textos = {QStringLiteral("../fuera"), QStringLiteral("Saludo")};
    w->guardar_plantilla_manual();
    EXPECT_EQ(guion.vistos.back().tipo, "warning");
    EXPECT_EQ(guion.vistos.back().titulo, QString::fromUtf8("Nombre no válido"));
    w->guardar_plantilla_manual();
    EXPECT_EQ(guion.vistos.back().texto, QString::fromUtf8("Plantilla 'Saludo' guardada."));

    const auto foto = datos.path() / "una_foto_con_nombre_muy_largo_de_verdad.png";
    std::ofstream(foto) << "png";
    // Written directly under the name "a.json", the file is stored as a.json.json. The manager
    // strips one ".json" and shows the button as "a".
    Plantilla con_imagen{"Con foto", foto.string(), "abajo"};
    guardar_plantilla(w->templates_path, "a.json", con_imagen);

    auto* gestor = abrir_gestor_plantillas(*w);
    EXPECT_EQ(gestor->windowTitle(), "Plantillas");
    auto botones = textos_botones(gestor);
    EXPECT_TRUE(botones.contains(QString::fromUtf8("📄 a"))) << "a.json.json shows as a";
    EXPECT_TRUE(botones.contains(QString::fromUtf8("📄 Saludo")));

    w->text_box->clear();
    _cargar_plantilla(*w, "a.json.json", gestor);
    EXPECT_EQ(w->text_box->toPlainText(), "Con foto");
    EXPECT_EQ(w->imagen_adjunta, foto);
    EXPECT_EQ(w->imagen_posicion, "abajo");
    // The attachment label shows the image name cut to 25 characters plus "...". Here that is
    // "una_foto_con_nombre_muy_l".
    EXPECT_EQ(w->lbl_img_adjunta->text(), QString::fromUtf8("📷 una_foto_con_nombre_muy_l..."));

    // Once the image file is removed, loading the same template clears the attachment and resets
    // the label. The nullptr argument means no manager is open to close.
    fs::remove(foto);
    _cargar_plantilla(*w, "a.json.json", nullptr);
    EXPECT_FALSE(w->imagen_adjunta) << "a deleted image clears the attachment";
    EXPECT_EQ(w->lbl_img_adjunta->text(), "Sin imagen adjunta");
    _cargar_plantilla(*w, "Saludo.json", nullptr);
    EXPECT_EQ(w->text_box->toPlainText(), QString::fromUtf8("Hola (Nombre) ñandú 🎉"));

    gestor = abrir_gestor_plantillas(*w);
    // The confirmations are scripted as no, then yes, then yes. The first deletion is declined, so
    // both templates remain.
    guion.respuestas = {false, true, true};
    _eliminar_plantilla(*w, "a.json.json", gestor);
    EXPECT_EQ(guion.vistos.back().texto, QString::fromUtf8("¿Eliminar la plantilla 'a'?"));
    EXPECT_EQ(listar_plantillas(w->templates_path).size(), 2u);
    // Each deletion closes the manager it was given and opens a new one. This lambda finds that
    // new "Plantillas" dialog among the visible top-level widgets and expects exactly one, so the
    // next deletion is handed the fresh dialog.
    auto gestor_abierto = [] {
        QDialog* abierto = nullptr;
        int visibles = 0;
        for (auto* t : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(t);
                d && d->isVisible() && d->windowTitle() == "Plantillas") {
                abierto = d;
                ++visibles;
            }
        EXPECT_EQ(visibles, 1) << "a deletion closes the manager and opens a fresh one";
        return abierto;
    };
    _eliminar_plantilla(*w, "a.json.json", gestor);
    _eliminar_plantilla(*w, "Saludo.json", gestor_abierto());
    EXPECT_TRUE(listar_plantillas(w->templates_path).empty());
    // After the last template is deleted, the reopened manager shows the no-templates label
    // instead of buttons.
    QDialog* ultimo = gestor_abierto();
    ASSERT_TRUE(ultimo);
    bool etiqueta = false;
    for (auto* l : ultimo->findChildren<QLabel*>())
        etiqueta |= l->text() == "No hay plantillas guardadas.";
    EXPECT_TRUE(etiqueta);
}
