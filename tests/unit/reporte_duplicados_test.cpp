// Status stamps in real workbooks (read back by openpyxl and LibreOffice) and the duplicate guard.
#include "app/log.hpp"
#include "contacts/fuente_contactos.hpp"
#include "records/historial.hpp"
#include "sending/duplicados.hpp"
#include "sending/reporte_excel.hpp"
#include "support/test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <zip.h>

using namespace velmora;
using velmora::test::log_since;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Reads every entry of a zip archive into a map from entry name to its bytes, so a workbook can be
// compared part by part before and after stamping. An archive that cannot be opened gives an empty
// map, and zip_discard closes it without writing anything back.
std::map<std::string, std::string> entradas(const fs::path& p) {
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* za = zip_open(p.c_str(), ZIP_RDONLY, &err);
    for (zip_int64_t i = 0; za && i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out[st.name] = data;
    }
    if (za)
        zip_discard(za);
    return out;
}

// Writes the script to s.py in the temp folder and runs it with the system Python. It returns the
// raw system() status, so zero means the script's asserts passed.
int python(const TempDir& dir, const std::string& codigo, const std::string& arg = "") {
    std::ofstream(dir.path() / "s.py") << codigo;
    return std::system(("/usr/bin/python3 " + (dir.path() / "s.py").string() + " " + arg).c_str());
}

// A contact workbook: header with an empty Ciudad column, a blank row, an .xlsm variant with a
// macro part.
const char* LIBRO = R"(
import openpyxl, sys, zipfile
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Contactos"
ws.append(["Nombre", "Telefono", "Ciudad"])
ws.append(["Ana", 8095551234, "Santiago"])
ws.append(["Luis", 8295550123])
ws.append([])
ws.append(["Eva", "=1+1", None])
ws["B5"] = "=1+1"
ws.cell(row=3, column=4).number_format = "0.00"   # style only: not a value
ws2 = wb.create_sheet("Otra"); ws2.append(["x"])
wb.active = 1
out = sys.argv[1]
wb.save(out + "/libro.xlsx")
with zipfile.ZipFile(out + "/libro.xlsx") as zin, zipfile.ZipFile(out + "/libro.xlsm", "w", zipfile.ZIP_DEFLATED) as z:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == "[Content_Types].xml":
            data = data.replace(b"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                                b"application/vnd.ms-excel.sheet.macroEnabled.main+xml")
            data = data.replace(b"<Default Extension=\"xml\"", b"<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/><Default Extension=\"xml\"")
        if item.filename == "xl/_rels/workbook.xml.rels":
            data = data.replace(b"</Relationships>", b"<Relationship Id=\"rIdVBA\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" Target=\"vbaProject.bin\"/></Relationships>")
        z.writestr(item, data)
    z.writestr("xl/vbaProject.bin", bytes(range(256)) * 8)
)";

} // namespace

TEST(Reporte, StampsLandAfterTheLastValueAndEverythingElseStays) {
    set_log_console_echo(false);
    TempDir dir;
    // The script writes libro.xlsx and an .xlsm copy whose content types and relationships
    // reference a macro part, both in the temp folder.
    ASSERT_EQ(python(dir, LIBRO, dir.path().string()), 0);
    for (const std::string nombre : {"libro.xlsx", "libro.xlsm"}) {
        const auto f = dir.path() / nombre;
        // A snapshot of every part, taken before any stamp is written.
        const auto antes = entradas(f);
        // Opens the named sheet for stamping. A null result means the workbook could not be
        // opened.
        auto r = ReporteExcel::abrir_reporte_excel(f.string(), "Contactos");
        ASSERT_TRUE(r) << nombre;
        // p=0 Ana (3 values), p=1 Luis (2 values, style-only D), p=3 Eva (formula in B), p=0 again.
        for (const std::size_t p : {0, 1, 3, 0})
            ASSERT_TRUE(r->marcar_fila_enviada(p, "x")) << nombre << " " << p;
        // Each stamp is saved when it is made, so the file on disk already holds all four without
        // any explicit close.
        const auto despues = entradas(f);
        ASSERT_EQ(antes.size(), despues.size());
        // Only the sheet XML may differ. Every other part, including the macro part of the .xlsm,
        // must stay byte-identical, and the equal sizes mean no part was added.
        for (const auto& [parte, datos] : antes) {
            if (parte != "xl/worksheets/sheet1.xml") {
                EXPECT_EQ(despues.at(parte), datos) << parte << " changed";
            }
        }
        // A stamp lands in the first cell after the row's last value. The first row has three
        // values, so its stamps go to D2 and then E2. A style-only cell is not a value, so the
        // second row is stamped in C3. Position 3 is sheet row 5, because the blank row still
        // counts, and its stamp follows the formula in C5.
        const std::string check = R"(
import openpyxl, sys, re
f = sys.argv[1]
wb = openpyxl.load_workbook(f, keep_vba=f.endswith(".xlsm"))
ws = wb["Contactos"]
stamp = lambda v: isinstance(v, str) and re.fullmatch(r"msj enviado a las \d\d:\d\d:\d\d", v)
assert stamp(ws["D2"].value) and stamp(ws["E2"].value), (ws["D2"].value, ws["E2"].value)
assert stamp(ws["C3"].value) and ws["C1"].value == "Ciudad", ws["C3"].value
assert ws["C3"].value and ws["A4"].value is None and ws["B4"].value is None
assert ws["B5"].value == "=1+1" and stamp(ws["C5"].value)
assert ws["A2"].value == "Ana" and ws["B2"].value == 8095551234
assert wb.sheetnames == ["Contactos", "Otra"]
if f.endswith(".xlsm"):
    assert "xl/vbaProject.bin" in wb.vba_archive.namelist()
)";
        EXPECT_EQ(python(dir, check, f.string()), 0) << nombre;
        // Our own reader: the stamps sit under empty headers, blank rows did not shift.
        const auto t = leer_tabla_excel(f.string(), "Contactos");
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(t.valor->columnas, (std::vector<std::string>{"Nombre", "Telefono", "Ciudad",
                                                               "Unnamed: 3", "Unnamed: 4"}));
        EXPECT_EQ(t.valor->filas.size(), 4u);
    }
    // LibreOffice opens the stamped workbook and sees the same cells.
    const auto lo = dir.path() / "lo";
    // A throwaway HOME keeps LibreOffice's profile inside the temp folder. Converting the stamped
    // .xlsm to CSV shows the cells as a separate program sees them.
    const std::string cmd = "HOME=" + (dir.path() / "h").string() +
                            " soffice --headless --norestore --convert-to csv --outdir " +
                            lo.string() + " " + (dir.path() / "libro.xlsm").string() +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(lo / "libro.csv");
    std::vector<std::string> lineas;
    for (std::string l; std::getline(in, l);)
        lineas.push_back(l);
    ASSERT_GE(lineas.size(), 5u);
    EXPECT_EQ(lineas[0].rfind("Nombre,Telefono,Ciudad", 0), 0u);
    EXPECT_NE(lineas[1].find("Santiago,msj enviado a las "), std::string::npos) << lineas[1];
    EXPECT_NE(lineas[2].find("Luis,8295550123,msj enviado a las "), std::string::npos) << lineas[2];
    EXPECT_EQ(lineas[3].find("msj"), std::string::npos) << "the blank row stays blank";
    // LibreOffice computes the formula, so that cell shows its result and the stamp follows it.
    EXPECT_NE(lineas[4].find("Eva,2,msj enviado a las "), std::string::npos) << lineas[4];
}

TEST(Reporte, FailedSaveKeepsTheStampPending) {
    set_log_console_echo(false);
    TempDir dir;
    ASSERT_EQ(python(dir, LIBRO, dir.path().string()), 0);
    const auto f = dir.path() / "libro.xlsx";
    // An unknown sheet name falls back to the workbook's active sheet, which the script set to the
    // second one.
    auto r = ReporteExcel::abrir_reporte_excel(f.string(),
                                               "No existe"); // falls back to the active sheet
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hoja(), "Otra");
    r = ReporteExcel::abrir_reporte_excel(f.string(), "Contactos");
    ::chmod(f.c_str(), 0444);
    // The file is now read-only, so saving must fail. The call then returns false and logs one
    // line naming the number and the cause.
    const std::size_t mark = error_log_size();
    EXPECT_FALSE(r->marcar_fila_enviada(0, "18095551234"));
    EXPECT_EQ(log_since(mark),
              std::vector<std::string>{"[REPORTE] No se pudo registrar el estado en el Excel para "
                                       "18095551234: el archivo es de solo lectura"});
    ::chmod(f.c_str(), 0644);
    // With write permission back, this save succeeds and also writes the stamp that failed before.
    EXPECT_TRUE(r->marcar_fila_enviada(1, "18295550123"));
    const auto t = leer_tabla_excel(f.string(), "Contactos");
    // celdas[3] of the first row is the earlier, failed stamp, after three values. celdas[2] of
    // the second row is the new one, after two values.
    EXPECT_TRUE(t.valor->filas[0].celdas[3]) << "the pending stamp reached the file";
    EXPECT_TRUE(t.valor->filas[1].celdas[2]);

    // A file with an .xls name holding only a few header bytes, next to a missing file. Both must
    // fail to open and log one line with the same prefix.
    std::ofstream(dir.path() / "x.xls") << "\xD0\xCF\x11\xE0";
    for (const auto& path : {(dir.path() / "no.xlsx").string(), (dir.path() / "x.xls").string()}) {
        const std::size_t m = error_log_size();
        EXPECT_FALSE(ReporteExcel::abrir_reporte_excel(path, "Hoja1"));
        const auto l = log_since(m);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(
            l[0].rfind("[REPORTE] No se pudo abrir el Excel para registrar el estado del envío: ",
                       0),
            0u);
    }
}

TEST(Duplicados, CasesOfTheGuard) {
    set_log_console_echo(false);
    TempDir dir;
    const auto h = dir.path() / "history_events.json";
    const auto hoy = std::chrono::system_clock::now();
    const auto ayer = hoy - std::chrono::hours(24);
    TablaContactos t;
    t.columnas = {"Nombre", "Telefono"};
    // Builds a contact row whose second cell is the phone, left empty when no phone is given.
    auto fila = [](std::size_t pos, const char* n, std::optional<std::string> tel) {
        return FilaContacto{pos, {Celda(n), tel}};
    };
    // Positions skip 1, so kept positions can be told apart from renumbered ones. Two rows hold
    // the same number in different formats, and one row has no phone.
    t.filas = {fila(0, "Ana", "+1 (809) 555-1234"), fila(2, "Luis", "829 555 0123"),
               fila(3, "Eva", std::nullopt), fila(4, "Ana bis", "8095551234"),
               fila(5, "Raro", "13055550100")};
    // Runs the guard with a 200 ms wait for an answer. dialogo decides how the dialog is answered,
    // and mostrado records whether the dialog was shown at all.
    auto correr = [&](std::function<void(std::shared_ptr<RespuestaDuplicados>)> dialogo,
                      bool* mostrado = nullptr) {
        OpcionesGuardia o;
        o.historial = h;
        o.espera = std::chrono::milliseconds(200);
        o.mostrar_dialogo = [dialogo, mostrado](std::shared_ptr<RespuestaDuplicados> r) {
            if (mostrado)
                *mostrado = true;
            if (dialogo)
                dialogo(r);
        };
        return _revisar_duplicados_diarios(t, "Telefono", o);
    };
    bool mostrado = false;
    std::size_t mark = error_log_size();
    // With no history file, every row is kept.
    EXPECT_EQ(correr(nullptr, &mostrado).filas.size(), 5u) << "no history";
    registrar_envio(h, "Evento_A", "18095551234", "x", ayer);
    // A send recorded yesterday does not count; only today's sends mark a number, so no dialog and
    // no log appear.
    EXPECT_EQ(correr(nullptr, &mostrado).filas.size(), 5u) << "yesterday only";
    EXPECT_FALSE(mostrado);
    EXPECT_TRUE(log_since(mark).empty());

    registrar_envio(h, "Evento_B", "+13055550100", "x",
                    hoy); // stored in another form: never matches
    // Spaces around the stored number are tolerated. This record matches both rows of that number:
    // one with a country code and punctuation, one with ten digits.
    registrar_envio(h, "Evento_B", " 18095551234 ", "x", hoy);
    mark = error_log_size();
    // No callback answers, so after the wait the guard excludes the duplicates and logs the count.
    const auto sin_respuesta = correr(nullptr, &mostrado);
    EXPECT_TRUE(mostrado);
    std::vector<std::size_t> pos;
    for (const auto& f : sin_respuesta.filas)
        pos.push_back(f.pos);
    // Positions 0 and 4 are removed, and the remaining rows keep their original positions.
    EXPECT_EQ(pos, (std::vector<std::size_t>{2, 3, 5}))
        << "both rows of the number go, positions stay";
    EXPECT_EQ(log_since(mark), std::vector<std::string>{
                                   "[DUPLICADOS] Se excluyen 2 contacto(s) ya contactado(s) hoy "
                                   "(sin respuesta o el usuario eligió no incluirlos)."});
    // Answering no gives the same exclusion as giving no answer.
    EXPECT_EQ(correr([](auto r) { r->_cerrar(false); }).filas.size(), 3u) << "declined";
    mark = error_log_size();
    // The answer comes from another thread. The first close decides, so the later false changes
    // nothing and all five rows are kept.
    EXPECT_EQ(correr([](auto r) {
                  std::thread([r] {
                      r->_cerrar(true);
                      r->_cerrar(false);
                  }).detach();
              }).filas.size(),
              5u);
    EXPECT_EQ(
        log_since(mark),
        std::vector<std::string>{
            "[DUPLICADOS] El usuario eligió incluir los 2 contacto(s) ya contactado(s) hoy."});
    // An answer after the run stopped waiting changes nothing.
    std::shared_ptr<RespuestaDuplicados> tarde;
    // The callback keeps the response without answering, so the run stops waiting and excludes the
    // duplicates.
    EXPECT_EQ(correr([&](auto r) { tarde = r; }).filas.size(), 3u);
    // Closing after the run has stopped waiting returns false.
    EXPECT_FALSE(tarde->_cerrar(true));
}
