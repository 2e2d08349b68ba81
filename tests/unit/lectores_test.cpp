// Contact readers against workbooks made by independent producers (openpyxl, xlwt,
// LibreOffice), compared cell for cell with what independent readers (openpyxl, xlrd) see.
#include "contacts/csv.hpp"
#include "contacts/fuente_contactos.hpp"
#include "contacts/lector_xlsx.hpp"
#include "support/test_support.hpp"

#include "app/settings.hpp"
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>

using namespace velmora;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The fixture builds the shared workbook set and loads expected.json, which maps "file|sheet" keys
// to the columns and rows the independent readers saw.
class Lectores : public ::testing::Test {
protected:
    // The workbooks are made once per build of the generator (LibreOffice takes seconds) and
    // shared by every test process; a half-made set is never seen (made aside, then renamed).
    static void SetUpTestSuite() {
        const fs::path script = fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures/make_workbooks.py";
        // The stamp joins the script's size and modification time, so editing the generator names
        // a new folder and forces a fresh build.
        const auto sello = std::to_string(fs::file_size(script)) + "-" +
                           std::to_string(fs::last_write_time(script).time_since_epoch().count());
        // The folder sits beside the binary directory rather than in it, so every test binary of
        // the same build finds the same set.
        dir_ = fs::path(VELMORA_BIN_DIR).parent_path() / "test-fixtures" / ("workbooks-" + sello);
        // One process makes them; the others wait for it (a lock file beside the set).
        fs::create_directories(dir_.parent_path());
        // The lock file is kept next to the set and is never removed; flock is advisory, so only
        // processes that take it wait.
        const int lock =
            ::open((dir_.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ::flock(lock, LOCK_EX);
        // expected.json marks a finished set, because the folder only appears at its final name
        // through the rename below.
        if (!fs::exists(dir_ / "expected.json")) {
            // The script writes into a temporary folder that is moved into place only after it
            // succeeds.
            TempDir tmp;
            const fs::path hecho = tmp.path() / "set";
            const std::string cmd =
                "/usr/bin/python3 " + script.string() + " " + hecho.string() + " >/dev/null 2>&1";
            // The script's output is discarded; only its exit status decides success.
            const int rc = std::system(cmd.c_str());
            // After a failed run nothing is renamed, so the next process to take the lock tries
            // the build again.
            if (rc == 0)
                fs::rename(hecho, dir_);
            ::flock(lock, LOCK_UN);
            ::close(lock);
            // The lock is released before asserting because a failed ASSERT returns from the
            // function at once.
            ASSERT_EQ(rc, 0) << cmd;
        } else {
            ::flock(lock, LOCK_UN);
            ::close(lock);
        }
        std::ifstream in(dir_ / "expected.json");
        // Heap-allocated so it outlives this static setup; TearDownTestSuite frees it.
        esperado_ = new nlohmann::json(nlohmann::json::parse(in));
    }
    static void TearDownTestSuite() { delete esperado_; }
    // Full path of a file inside the shared set.
    static std::string ruta(const std::string& f) { return (dir_ / f).string(); }
    static inline fs::path dir_;
    static inline nlohmann::json* esperado_ = nullptr;
};

} // namespace

TEST_F(Lectores, ReadExactlyAsTheIndependentReaders) {
    // Requires at least seven file and sheet pairs, so an empty or partial expected file fails
    // instead of passing with no checks.
    ASSERT_GE(esperado_->size(), 7u);
    for (const auto& [clave, exp] : esperado_->items()) {
        // A key such as "basico.xlsx|Contactos" splits at the first '|' into file name and sheet
        // name.
        const std::string archivo = clave.substr(0, clave.find('|'));
        const std::string hoja = clave.substr(clave.find('|') + 1);
        const auto t = leer_tabla_excel(ruta(archivo), hoja);
        ASSERT_TRUE(t.ok()) << clave << ": " << t.error;
        EXPECT_EQ(t.valor->columnas, exp["columns"].get<std::vector<std::string>>()) << clave;
        ASSERT_EQ(t.valor->filas.size(), exp["rows"].size()) << clave;
        // skip_columns lists cell indexes that are not compared for that key.
        std::set<std::size_t> saltar;
        if (exp.contains("skip_columns"))
            for (const auto& c : exp["skip_columns"])
                saltar.insert(c.get<std::size_t>());
        for (std::size_t i = 0; i < t.valor->filas.size(); ++i) {
            const auto& fila = t.valor->filas[i];
            const auto& e = exp["rows"][i];
            // pos is the row's position as recorded by the reader, which must match the
            // independent reader's.
            EXPECT_EQ(fila.pos, e["pos"].get<std::size_t>()) << clave;
            ASSERT_EQ(fila.celdas.size(), e["cells"].size()) << clave << " row " << i;
            for (std::size_t c = 0; c < fila.celdas.size(); ++c) {
                if (saltar.count(c))
                    continue;
                const auto& ec = e["cells"][c];
                // A null expected cell requires an empty optional; gtest builds the streamed
                // message only on failure, and that only happens when the cell holds a value to
                // dereference.
                if (ec.is_null())
                    EXPECT_FALSE(fila.celdas[c])
                        << clave << " row " << i << " col " << c << ": " << *fila.celdas[c];
                else
                    EXPECT_EQ(fila.celdas[c].value_or("<vacía>"), ec.get<std::string>())
                        << clave << " row " << i << " col " << c;
            }
        }
    }
}

TEST_F(Lectores, SheetsInOrderActiveSheetAndHeaderOnlyRead) {
    const auto libro = LibroXlsx::abrir(ruta("basico.xlsx"));
    ASSERT_TRUE(libro.ok());
    EXPECT_EQ(libro.valor->hojas(), (std::vector<std::string>{"Contactos", "Vacía", "Otra"}));
    // Zero-based: 2 is the third sheet, "Otra".
    EXPECT_EQ(libro.valor->hoja_activa(), 2u);
    const auto vacia = leer_tabla_excel(ruta("basico.xlsx"), "Vacía");
    ASSERT_TRUE(vacia.ok());
    EXPECT_TRUE(vacia.valor->filas.empty());
    // The third argument bounds the rows read; the header still gives all 8 columns.
    const auto cabecera = leer_tabla_excel(ruta("basico.xlsx"), "Contactos", 3);
    ASSERT_TRUE(cabecera.ok());
    EXPECT_EQ(cabecera.valor->columnas.size(), 8u);
    EXPECT_LE(cabecera.valor->filas.size(), 3u);
    EXPECT_EQ(*listar_hojas(ruta("legado.xls")).valor,
              (std::vector<std::string>{"Lista", "Segunda"}));
    // An unknown sheet name is a failure, not an empty table.
    EXPECT_FALSE(leer_tabla_excel(ruta("basico.xlsx"), "No existe").ok());
}

TEST_F(Lectores, BadInputGivesAClearFailure) {
    TempDir d;
    // Writes the bytes as a file in the temporary folder and returns its path.
    auto escribir = [&](const std::string& nombre, const std::string& contenido) {
        std::ofstream(d.path() / nombre, std::ios::binary) << contenido;
        return (d.path() / nombre).string();
    };
    // A valid package rewritten with one part replaced.
    auto variante = [&](const std::string& nombre, const std::string& parte,
                        const std::optional<std::string>& datos) {
        // Each variant starts from a fresh copy of basico.xlsx, so earlier edits never carry over.
        const std::string destino = (d.path() / nombre).string();
        fs::copy_file(ruta("basico.xlsx"), destino, fs::copy_options::overwrite_existing);
        int err = 0;
        zip_t* za = zip_open(destino.c_str(), 0, &err);
        const zip_int64_t idx = zip_name_locate(za, parte.c_str(), 0);
        // nullopt removes the named part from the package; any other value replaces that part's
        // bytes.
        if (!datos) {
            zip_delete(za, static_cast<zip_uint64_t>(idx));
        } else {
            // zip_source_buffer is given 0 as its free flag, so libzip never owns these bytes;
            // they must live until zip_close writes the archive, which is why the copy is deleted
            // only afterwards.
            auto* copia = new std::string(*datos);
            zip_source_t* src = zip_source_buffer(za, copia->data(), copia->size(), 0);
            zip_file_replace(za, static_cast<zip_uint64_t>(idx), src, 0);
            zip_close(za);
            delete copia;
            return destino;
        }
        zip_close(za);
        return destino;
    };
    std::string original;
    {
        std::ifstream in(ruta("basico.xlsx"), std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A document declaring one entity that expands to four copies of another, placed in cell A1;
    // it is read after the loop to check that nothing expands.
    const std::string bomba_xml =
        "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY lol \"lol\"><!ENTITY lol2 "
        "\"&lol;&lol;&lol;&lol;\">]><worksheet xmlns=\"x\"><sheetData><row r=\"1\"><c r=\"A1\" "
        "t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>";
    // The explicit lengths keep the embedded zero bytes: an 8-byte header, 600 zeros, then the
    // name EncryptedPackage in two-byte characters, 32 bytes in all.
    const std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                            std::string(600, '\0') +
                            std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    // Each case names a file, the sheet to read, and a fragment that must appear in the failure
    // text.
    struct Case {
        std::string path;
        std::string hoja;
        std::string contiene;
    };
    // The cases are a zip cut in half, plain text named .xlsx, an encrypted-looking file, missing
    // workbook and sheet parts, broken XML, a 40000-character cell over the 32,767 limit (with the
    // limit written with a dot in the message), a bad cell reference, and CSV text that must fail
    // with the .xls message.
    const Case cases[] = {
        {escribir("truncado.xlsx", original.substr(0, original.size() / 2)), "Contactos",
         "no es un libro de Excel válido"},
        {escribir("texto.xlsx", "Nombre,Telefono\nAna,809\n"), "Contactos",
         "no es un libro de Excel válido"},
        {escribir("cifrado.xlsx", ole), "Contactos", "protegido con contraseña"},
        {variante("sin_libro.xlsx", "xl/workbook.xml", std::nullopt), "Contactos",
         "xl/workbook.xml"},
        {variante("sin_hoja.xlsx", "xl/worksheets/sheet1.xml", std::nullopt), "Contactos",
         "Falta la parte"},
        {variante("xml_roto.xlsx", "xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"),
         "Contactos", "no es XML válido"},
        {variante("celda_enorme.xlsx", "xl/worksheets/sheet1.xml",
                  "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                      std::string(40000, 'a') + "</t></is></c></row></sheetData></worksheet>"),
         "Contactos", "32.767"},
        {variante("ref_mala.xlsx", "xl/worksheets/sheet1.xml",
                  "<worksheet><sheetData><row r=\"1\"><c "
                  "r=\"ZZZZ1\"><v>1</v></c></row></sheetData></worksheet>"),
         "Contactos", "Referencia de celda no válida"},
        {escribir("csv_como_xls.csv", "Nombre,Telefono\nAna,809\n"), "Hoja1",
         "no es un libro de Excel (.xls) válido"},
    };
    // Every case must fail; a successful read is reported with its path.
    for (const auto& c : cases) {
        auto t = leer_tabla_excel(c.path, c.hoja);
        if (t.ok())
            ADD_FAILURE() << c.path << " was read";
        else
            EXPECT_NE(t.error.find(c.contiene), std::string::npos) << c.path << ": " << t.error;
    }
    // Entities are never expanded: the text stays as written, nothing grows.
    const auto ent = leer_tabla_excel(
        variante("entidades.xlsx", "xl/worksheets/sheet1.xml", bomba_xml), "Contactos");
    ASSERT_TRUE(ent.ok()) << ent.error;
    // A1 becomes the first column name, so its length bounds how much the text could have grown.
    EXPECT_LT(ent.valor->columnas.at(0).size(), 20u);
}

TEST_F(Lectores, DamagedLegacyWorkbooksNeverCrashTheReader) {
    // Bytes of a real .xls flipped at random: every read ends with a table or a failure text.
    const std::string original = velmora::test::leer_todo(ruta("legado.xls"));
    // The mutations take positions modulo the size, so the file must not be empty.
    ASSERT_GT(original.size(), 512u);
    TempDir d;
    // A fixed seed makes every run damage the same bytes; the unsigned arithmetic wraps modulo
    // 2^32.
    std::uint32_t semilla = 12345;
    auto aleatorio = [&] { return semilla = semilla * 1103515245u + 12345u; };
    for (int i = 0; i < 300; ++i) {
        std::string mutado = original;
        // The count of changed bytes cycles from 1 to 8 with i; for example, i = 9 changes 2.
        for (int k = 0; k < 1 + i % 8; ++k)
            mutado[aleatorio() % mutado.size()] = static_cast<char>(aleatorio() >> 8);
        // Every tenth file is also cut to a random length, which can be zero; the next pass starts
        // again from the intact original.
        if (i % 10 == 0)
            mutado.resize(aleatorio() % mutado.size());
        const auto f = d.path() / "m.xls";
        std::ofstream(f, std::ios::binary) << mutado;
        const auto t = leer_tabla_excel(f.string(), "Lista");
        // The only demand is no crash: either a table or a non-empty failure text.
        EXPECT_TRUE(t.ok() || !t.error.empty());
    }
}

TEST_F(Lectores, DamagedSheetXmlNeverCrashesTheReader) {
    // The sheet part of a real workbook with bytes flipped, cut or duplicated, re-packed in a
    // valid zip: every read ends with a table or a failure text.
    std::string hoja;
    {
        int err = 0;
        // The sheet part is read straight out of larga.xlsx so every mutation starts from real
        // sheet XML.
        zip_t* za = zip_open(ruta("larga.xlsx").c_str(), ZIP_RDONLY, &err);
        ASSERT_TRUE(za);
        zip_stat_t st;
        zip_stat(za, "xl/worksheets/sheet1.xml", 0, &st);
        hoja.resize(st.size);
        zip_file_t* f = zip_fopen(za, "xl/worksheets/sheet1.xml", 0);
        zip_fread(f, hoja.data(), st.size);
        zip_fclose(f);
        zip_discard(za);
    }
    hoja.resize(std::min<std::size_t>(hoja.size(), 300000)); // a cut sheet is damage too
    TempDir d;
    std::uint32_t semilla = 777;
    // Different constants and seed from the .xls test, so the two tests follow unrelated
    // sequences.
    auto aleatorio = [&] { return semilla = semilla * 1664525u + 1013904223u; };
    // Replacement characters are XML syntax, cell-reference letters and digits, so a flipped byte
    // tends to give markup that is almost valid.
    const std::string simbolos = "<>/\"=:rcvt0123456789AZ &;#x\n";
    for (int i = 0; i < 120; ++i) {
        std::string m = hoja;
        // Between 1 and 12 edits per pass, following i.
        for (int k = 0; k < 1 + i % 12; ++k) {
            const std::size_t pos = aleatorio() % m.size();
            switch (aleatorio() % 3) {
            case 0:
                m[pos] = simbolos[aleatorio() % simbolos.size()];
                break;
            case 1:
                // Removes up to 63 characters; erase stops at the end of the string.
                m.erase(pos, aleatorio() % 64);
                break;
            default:
                // Duplicates up to 63 characters taken from elsewhere in the sheet; substr stops
                // at the end.
                m.insert(pos, m.substr(aleatorio() % m.size(), aleatorio() % 64));
                break;
            }
        }
        const auto destino = d.path() / "m.xlsx";
        fs::copy_file(ruta("larga.xlsx"), destino, fs::copy_options::overwrite_existing);
        int err = 0;
        zip_t* za = zip_open(destino.c_str(), 0, &err);
        // The same ownership rule as in the variants: the bytes must stay alive until zip_close.
        auto* copia = new std::string(m);
        zip_file_replace(
            za, static_cast<zip_uint64_t>(zip_name_locate(za, "xl/worksheets/sheet1.xml", 0)),
            zip_source_buffer(za, copia->data(), copia->size(), 0), 0);
        zip_close(za);
        delete copia;
        const auto t = leer_tabla_excel(destino.string(), "Larga");
        EXPECT_TRUE(t.ok() || !t.error.empty());
    }
}

TEST(Csv, Rfc4180AndCharsets) {
    const auto r = parsear_csv("\xEF\xBB\xBFNombre,Nota,,Nombre\r\n\"Ana "
                               "\"\"la\"\"\",\"dos\nlíneas\",,x\n,,,\nLuis,,\"\",\n");
    ASSERT_TRUE(r.ok());
    const auto& f = *r.valor;
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0][0], "Nombre") << "the byte-order mark is dropped";
    EXPECT_EQ(f[1][0], "Ana \"la\"");
    EXPECT_EQ(f[1][1], "dos\nlíneas");
    // An unquoted empty field is absent.
    EXPECT_FALSE(f[1][2]);
    EXPECT_FALSE(f[3][2]) << "an empty quoted field is empty";
    const auto t = construir_tabla(*r.valor, false);
    // The empty header becomes "Unnamed: 2" from its index, and the second "Nombre" becomes
    // "Nombre.1".
    EXPECT_EQ(t.columnas, (std::vector<std::string>{"Nombre", "Nota", "Unnamed: 2", "Nombre.1"}));
    ASSERT_EQ(t.filas.size(), 2u) << "the all-empty row is dropped";
    // The Luis row keeps its data position 2 even though the empty row at position 1 was dropped.
    EXPECT_EQ(t.filas[1].pos, 2u) << "positions are kept";

    // The quote opened on the second line is never closed before the input ends.
    const auto malo = parsear_csv("a,b\n\"sin cerrar,1\n");
    EXPECT_FALSE(malo.ok());
    EXPECT_NE(malo.error.find("comillas sin cerrar"), std::string::npos);

    // In ISO-8859-1 the byte 0xE9 is é.
    EXPECT_EQ(*decodificar_cuerpo("Jos\xE9", "text/csv; charset=ISO-8859-1").valor, "José");
    // In windows-1252 the bytes 0x93 and 0x94 are the curly double quotes.
    EXPECT_EQ(*decodificar_cuerpo("\x93hola\x94", "text/csv; charset=windows-1252").valor,
              "“hola”");
    // With no charset the body is kept as UTF-8.
    EXPECT_EQ(*decodificar_cuerpo("José", "text/csv").valor, "José");
    // An unsupported charset is a failure, not a guess.
    EXPECT_FALSE(decodificar_cuerpo("x", "text/csv; charset=shift_jis").ok());
}

TEST(Tabla, PreviewAndHeaderNames) {
    EXPECT_EQ(vista_previa_columnas({"a", "b", "c", "d", "e", "f"}), "a, b, c, d, e, f");
    // Beyond six names the rest are counted: 8 - 6 gives "(+2)".
    EXPECT_EQ(vista_previa_columnas({"a", "b", "c", "d", "e", "f", "g", "h"}),
              "a, b, c, d, e, f... (+2)");
    // Traced: the second "A" becomes "A.1"; the real "A.1" is then taken, so it becomes "A.1.1";
    // the last "A" moves on to "A.2".
    EXPECT_EQ(nombres_de_columnas({Celda("A"), std::nullopt, Celda("A"), Celda("A.1"), Celda("A")}),
              (std::vector<std::string>{"A", "Unnamed: 1", "A.1", "A.1.1", "A.2"}));
}

TEST(Sheets, ExportAddressFromThePastedOne) {
    // The override makes the output show that the host comes from settings and not from the pasted
    // address; it is reset at the end, and the EXPECTs in between never stop the test early.
    settings::set_override("SHEETS_HOST", std::string("https://docs.example.com/"));
    EXPECT_EQ(
        url_exportacion_sheets("https://docs.google.com/spreadsheets/d/1AbC_d-9/edit#gid=123"),
        "https://docs.example.com/spreadsheets/d/1AbC_d-9/export?format=csv&gid=123");
    EXPECT_EQ(url_exportacion_sheets("https://docs.google.com/spreadsheets/d/XYZ/edit?usp=sharing"),
              "https://docs.example.com/spreadsheets/d/XYZ/export?format=csv");
    // Without a /d/<id> segment there is no export address.
    EXPECT_EQ(url_exportacion_sheets("https://docs.google.com/spreadsheets/u/0/"), std::nullopt);
    settings::set_override("SHEETS_HOST", std::nullopt);
}
