// Send history and templates on disk, read back by independent readers where they exist.
#include "app/log.hpp"
#include "records/historial.hpp"
#include "records/plantillas.hpp"
#include "support/test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace velmora;
using velmora::test::log_since;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Builds a time point from local calendar fields. Setting tm_isdst to -1 lets mktime decide
// whether daylight saving applies, so the hour given is read as local wall-clock time.
std::chrono::system_clock::time_point momento(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

} // namespace

TEST(Historial, FileLayoutByteForByteAcrossRuns) {
    TempDir dir;
    const auto f = dir.path() / "history_events.json";
    const auto t1 = momento(2026, 3, 5, 9, 7, 1);
    // The event id is the Evento_ prefix followed by the local start date as year, month and day
    // and the time as hours, minutes and seconds.
    const std::string e1 = nuevo_evento_id(t1);
    EXPECT_EQ(e1, "Evento_20260305_090701");
    // An empty string returned means the record was written. Any other text is the error message.
    ASSERT_EQ(registrar_envio(f, e1, "18095551234", "Hola José 🎉\nSegunda línea", t1), "");
    ASSERT_EQ(registrar_envio(f, e1, "13055550100", "Hi \"Ann\"", momento(2026, 3, 5, 9, 7, 5)),
              "");
    const std::string e2 = nuevo_evento_id(momento(2026, 3, 6, 18, 0, 0));
    ASSERT_EQ(registrar_envio(f, e2, "18295550123", "ñ", momento(2026, 3, 6, 18, 0, 3)), "");
    // A second run started in the same second as the first shares its member.
    ASSERT_EQ(registrar_envio(f, e1, "18495550000", "otra", momento(2026, 3, 6, 18, 1, 0)), "");
    // The expected bytes use four-space indentation and keep events in insertion order. Non-ASCII
    // text is stored raw while line feeds and quotes are escaped, the date is day/month/year, and
    // no newline follows the closing brace. A later record for the first event is appended to that
    // event's array, after records with later times from other events.
    const std::string esperado = "{\n"
                                 "    \"Evento_20260305_090701\": [\n"
                                 "        {\n"
                                 "            \"Fecha\": \"05/03/2026\",\n"
                                 "            \"Hora\": \"09:07:01\",\n"
                                 "            \"Numero\": \"18095551234\",\n"
                                 "            \"Mensaje\": \"Hola José 🎉\\nSegunda línea\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"Fecha\": \"05/03/2026\",\n"
                                 "            \"Hora\": \"09:07:05\",\n"
                                 "            \"Numero\": \"13055550100\",\n"
                                 "            \"Mensaje\": \"Hi \\\"Ann\\\"\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"Fecha\": \"06/03/2026\",\n"
                                 "            \"Hora\": \"18:01:00\",\n"
                                 "            \"Numero\": \"18495550000\",\n"
                                 "            \"Mensaje\": \"otra\"\n"
                                 "        }\n"
                                 "    ],\n"
                                 "    \"Evento_20260306_180000\": [\n"
                                 "        {\n"
                                 "            \"Fecha\": \"06/03/2026\",\n"
                                 "            \"Hora\": \"18:00:03\",\n"
                                 "            \"Numero\": \"18295550123\",\n"
                                 "            \"Mensaje\": \"ñ\"\n"
                                 "        }\n"
                                 "    ]\n"
                                 "}";
    // The file must match byte for byte, not just parse to the same data.
    EXPECT_EQ(velmora::test::leer_todo(f), esperado);
    // Python's json module reads it back as the same data.
    const std::string cmd =
        "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8'));"
        " assert list(d)==['Evento_20260305_090701','Evento_20260306_180000'];"
        " assert d['Evento_20260305_090701'][0]['Mensaje']=='Hola José 🎉\\nSegunda línea'\" " +
        f.string();
    // A zero exit status means both Python assertions passed: the key order and the multibyte
    // message with its line feed.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The result is keyed by event, so two events give size 2 whatever the number of records in
    // each.
    EXPECT_EQ(leer_historial(f)->size(), 2u);
}

TEST(Historial, UnusableFileIsKeptAsideAndTheRecordKept) {
    set_log_console_echo(false);
    // A cut-off document, a top-level array and plain text are each treated as unusable.
    for (const std::string malo : {"{\"Evento_1\": [{\"Fecha\": \"01/0", "[1, 2]", "no es json"}) {
        TempDir dir;
        const auto f = dir.path() / "history_events.json";
        std::ofstream(f) << malo;
        // Reading such a file gives an empty result rather than throwing.
        EXPECT_FALSE(leer_historial(f)) << "the viewer and the guard see nothing in it";
        const std::size_t mark = error_log_size();
        // Writing still succeeds: the unusable file is moved aside and a fresh document holding
        // only the new record takes its place.
        ASSERT_EQ(registrar_envio(f, "Evento_20260101_000000", "18095551234", "Hola"), "");
        std::vector<fs::path> aparte;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path() != f)
                aparte.push_back(e.path());
        ASSERT_EQ(aparte.size(), 1u) << malo;
        // The moved-aside copy keeps the old bytes exactly, and its name carries the danado marker
        // so it can be recognised.
        EXPECT_EQ(velmora::test::leer_todo(aparte[0]), malo) << "the old content is never lost";
        EXPECT_NE(aparte[0].filename().string().find("danado"), std::string::npos);
        const auto h = leer_historial(f);
        ASSERT_TRUE(h);
        EXPECT_EQ((*h)["Evento_20260101_000000"].size(), 1u);
        // Exactly one log line is written, and it names the moved-aside path so the old content
        // can be found.
        const auto lines = log_since(mark);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(aparte[0].string()), std::string::npos);
    }
}

TEST(Historial, ExportReadBackByOpenpyxl) {
    TempDir dir;
    const auto f = dir.path() / "h.json";
    for (const auto& [n, m] :
         {std::pair{"18095551234", "Hola ñ"}, {"13055550100", "🎉"}, {"18295550123", "007"}})
        registrar_envio(f, "Evento_X", n, m);
    const auto out = dir.path() / "historial_Evento_X.xlsx";
    // Exports the records of one event. An empty returned string means success.
    ASSERT_EQ(exportar_evento_xlsx(out, (*leer_historial(f))["Evento_X"]), "");
    // The script requires one sheet of four rows and four columns and a bold, centred,
    // thin-bordered header. Every data cell must be stored as text, so a value like 007 keeps its
    // leading zeros and numbers stay strings.
    const std::string py =
        "import openpyxl,sys\n"
        "wb=openpyxl.load_workbook(sys.argv[1])\n"
        "assert wb.sheetnames==['Sheet1'], wb.sheetnames\n"
        "ws=wb['Sheet1']\n"
        "assert ws.max_row==4 and ws.max_column==4, (ws.max_row, ws.max_column)\n"
        "assert [c.value for c in ws[1]]==['Fecha','Hora','Numero','Mensaje']\n"
        "for c in ws[1]:\n"
        "    assert c.font.b and c.alignment.horizontal=='center' and c.border.left.style=='thin', "
        "c\n"
        "for row in ws.iter_rows(min_row=2):\n"
        "    assert all(c.data_type=='s' and isinstance(c.value,str) for c in row), row\n"
        "assert ws['C2'].value=='18095551234' and ws['D3'].value=='🎉' and ws['D4'].value=='007'\n";
    std::ofstream(dir.path() / "check.py") << py;
    EXPECT_EQ(
        std::system(("/usr/bin/python3 " + (dir.path() / "check.py").string() + " " + out.string())
                        .c_str()),
        0);
    // A path inside a missing folder makes the export return an error message instead of throwing.
    EXPECT_NE(exportar_evento_xlsx(dir.path() / "no" / "existe.xlsx", JsonOrdenado::array()), "");
}

TEST(Plantillas, RoundTripNamesAndListing) {
    TempDir dir;
    Plantilla p;
    p.texto = "Hola (Nombre) ñandú 🎉";
    p.imagen = "/tmp/foto.png";
    p.posicion = "abajo";
    // The file name is the template name plus .json. Its contents use two-space indentation with
    // texto, imagen and posicion in that order, and non-ASCII text is written raw.
    ASSERT_EQ(guardar_plantilla(dir.path(), "Saludo ñ", p), "");
    EXPECT_EQ(velmora::test::leer_todo(dir.path() / "Saludo ñ.json"),
              "{\n  \"texto\": \"Hola (Nombre) ñandú 🎉\",\n  \"imagen\": \"/tmp/foto.png\",\n  "
              "\"posicion\": \"abajo\"\n}");
    const auto leida = leer_plantilla(dir.path() / "Saludo ñ.json");
    ASSERT_TRUE(leida.plantilla);
    EXPECT_EQ(leida.plantilla->texto, p.texto);
    EXPECT_EQ(leida.plantilla->imagen, p.imagen);
    Plantilla sin;
    sin.texto = "x";
    ASSERT_EQ(guardar_plantilla(dir.path(), "Sin imagen", sin), "");
    // A template without an image stores imagen as JSON null.
    EXPECT_NE(velmora::test::leer_todo(dir.path() / "Sin imagen.json").find("\"imagen\": null"),
              std::string::npos);

    // Names with either kind of slash, the two dot names, a line feed or 251 characters are
    // rejected both by the check and by the save.
    for (const std::string& malo : std::vector<std::string>{"../x", "a/b", "a\\b", ".", "..",
                                                            "a\nb", std::string(251, 'n')}) {
        EXPECT_TRUE(problema_nombre_plantilla(malo)) << malo;
        EXPECT_NE(guardar_plantilla(dir.path(), malo, sin), "") << malo;
    }
    // The relative name must not have written anything outside the templates folder.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x.json")) << "nothing left the folder";
    // Spaces, punctuation and non-ASCII letters are allowed in a name.
    EXPECT_FALSE(problema_nombre_plantilla("Promo ¡50%! (enero)"));

    std::ofstream(dir.path() / "a.json.json") << "{}";
    std::ofstream(dir.path() / "Mayus.JSON") << "{}";
    std::ofstream(dir.path() / "roto.json") << "{no";
    // Only the lowercase .json suffix is listed, so the uppercase one is left out. A file that
    // fails to parse is still listed.
    auto lista = listar_plantillas(dir.path());
    std::sort(lista.begin(), lista.end());
    EXPECT_EQ(lista, (std::vector<std::string>{"Saludo ñ.json", "Sin imagen.json", "a.json.json",
                                               "roto.json"}));
    // The visible name of a.json.json is a, so more than the final suffix is removed.
    EXPECT_EQ(nombre_visible_plantilla("a.json.json"), "a");
    // A malformed template yields no value and a non-empty error.
    EXPECT_FALSE(leer_plantilla(dir.path() / "roto.json").plantilla);
    EXPECT_FALSE(leer_plantilla(dir.path() / "roto.json").error.empty());
}
