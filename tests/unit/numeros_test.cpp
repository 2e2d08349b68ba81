/*
 * Tests the normalisation of phone numbers to US/RD form and the custom area-code map: adding,
 * removing, loading from and saving to a JSON file, and the log lines each step writes. The custom
 * map is process-wide, so each test starts and ends with it cleared. Log checks take a mark from
 * error_log_size before acting and compare only the lines written after it. The last test runs
 * lookups while another thread edits the map.
 */
#include "app/log.hpp"
#include "contacts/numeros.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace velmora;
using velmora::test::log_since;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

class Numeros : public ::testing::Test {
protected:
    void SetUp() override {
        // Console echo is turned off so the tests only see log lines through the error log.
        set_log_console_echo(false);
        limpiar_area_codes_custom();
    }
    void TearDown() override { limpiar_area_codes_custom(); }
    TempDir dir_;
    // Each test writes its codes file inside its own temporary folder.
    fs::path file() const { return dir_.path() / "custom_area_codes.json"; }
};

} // namespace

TEST_F(Numeros, NormalisesTheWorkedExamplesAndEdgeCases) {
    struct Case {
        std::optional<std::string> input;
        NumeroNormalizado expected;
    };
    const std::string rd(PAIS_RD), us(PAIS_US_CA), unk(PAIS_DESCONOCIDO);
    // Traced cases: ten digits get a leading 1; eleven digits with a first digit other than 1 have
    // it replaced by 1; "8095551234.0.0" loses one ".0", leaving the 11 digits "80955512340",
    // whose first digit becomes 1. An unknown area code can still be valid, while seven or twelve
    // digits are not.
    const Case cases[] = {
        {"809-555-1234", {"18095551234", rd, true}},
        {"+1 (305) 555-0100", {"13055550100", us, true}},
        {"8295550123.0", {"18295550123", rd, true}},
        {"08095551234", {"18095551234", rd, true}},
        {"28095551234", {"18095551234", rd, true}},
        {"999 555 0100", {"19995550100", unk, true}},
        {"555-0100", {"5550100", unk, false}},
        {"8095551234.00", {"809555123400", unk, false}},
        {"8095551234.0.0", {"10955512340", unk, true}}, // one ".0" dropped, then 11 digits
        {"  8095551234  ", {"18095551234", rd, true}},
        {"18765551234", {"18765551234", us, true}},
        {"", {"", unk, false}},
        {"n/a", {"", unk, false}},
        {std::nullopt, {"", unk, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizar_numero_us_rd(c.input), c.expected) << c.input.value_or("<vacía>");
    // The fixed US/CA set holds 429 codes.
    EXPECT_EQ(cantidad_area_codes_us_ca(), 429u);
    EXPECT_TRUE(en_area_codes_us_ca("809")) << "the RD codes are also in the US/CA set";
}

TEST_F(Numeros, CustomCodesFileFormatOrderAndShadowing) {
    const std::size_t mark = error_log_size();
    // Spaces and dashes are stripped, so " 6-5-8 " is stored as "658".
    EXPECT_TRUE(agregar_area_code_custom(" 6-5-8 ", "Estados Unidos/Canadá", file()));
    EXPECT_TRUE(agregar_area_code_custom("939", "República Dominicana", file()));
    EXPECT_TRUE(agregar_area_code_custom("999", "Ñuñoa", file()));
    // Codes with four digits or with two are rejected.
    EXPECT_FALSE(agregar_area_code_custom("6580", "x", file()));
    EXPECT_FALSE(agregar_area_code_custom("65", "x", file()));
    // Re-adding replaces the country but keeps the code's first position, as the file below shows
    // with 658 first.
    EXPECT_TRUE(agregar_area_code_custom("658", "República Dominicana", file()))
        << "re-adding keeps the place";
    // The file uses two-space indentation, keeps insertion order, writes non-ASCII text as is and
    // has no trailing newline.
    EXPECT_EQ(velmora::test::leer_todo(file()),
              "{\n  \"658\": \"República Dominicana\",\n  \"939\": \"República Dominicana\",\n"
              "  \"999\": \"Ñuñoa\"\n}");
    // 939 is in a fixed set, so the custom country is not used for it.
    EXPECT_EQ(detectar_pais_por_area("939"), PAIS_US_CA) << "a fixed set wins over a custom code";
    EXPECT_EQ(detectar_pais_por_area("999"), "Ñuñoa (personalizado)");
    EXPECT_EQ(normalizar_numero_us_rd("9995550100").pais, "Ñuñoa (personalizado)");

    // Removing a code that is not present writes no log line: only three removals appear below.
    quitar_area_code_custom("123", file());
    quitar_area_code_custom("939", file());
    quitar_area_code_custom("999", file());
    quitar_area_code_custom("658", file());
    // An empty map is saved as "{}".
    EXPECT_EQ(velmora::test::leer_todo(file()), "{}");
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{
                                   "[CONFIG] Código de área agregado: 658 -> Estados Unidos/Canadá",
                                   "[CONFIG] Código de área agregado: 939 -> República Dominicana",
                                   "[CONFIG] Código de área agregado: 999 -> Ñuñoa",
                                   "[CONFIG] Código de área agregado: 658 -> República Dominicana",
                                   "[CONFIG] Código de área personalizado eliminado: 939",
                                   "[CONFIG] Código de área personalizado eliminado: 999",
                                   "[CONFIG] Código de área personalizado eliminado: 658",
                               }));
}

TEST_F(Numeros, LoadReplacesTheMapAndLogsTheCodes) {
    std::ofstream(file())
        << "{\"939\": \"República Dominicana\", \"658\": \"Estados Unidos/Canadá\"}";
    const std::size_t mark = error_log_size();
    cargar_area_codes_custom(file());
    EXPECT_EQ(log_since(mark),
              std::vector<std::string>{"Códigos de área personalizados cargados: ['939', '658']"});
    EXPECT_EQ(area_codes_custom().size(), 2u);
    EXPECT_EQ(area_codes_custom()[0].first, "939");
    cargar_area_codes_custom(dir_.path() / "no_existe.json");
    EXPECT_EQ(area_codes_custom().size(), 2u) << "a missing file changes nothing";
}

TEST_F(Numeros, UnusableFileIsKeptAsideBeforeTheNextSave) {
    struct Case {
        const char* content;
        bool logs_failure;
    };
    // The two unusable contents are cut-off JSON, which logs a failure, and a JSON array, which
    // loads without any log line.
    for (const Case c : {Case{"{\"939\": \"Rep", true}, Case{"[\"939\"]", false}}) {
        limpiar_area_codes_custom();
        // The folder is emptied so the count of files set aside below is exact.
        for (const auto& e : fs::directory_iterator(dir_.path()))
            fs::remove(e.path());
        std::ofstream(file()) << c.content;
        const std::size_t mark = error_log_size();
        cargar_area_codes_custom(file());
        const auto loaded = log_since(mark);
        EXPECT_EQ(loaded.size(), c.logs_failure ? 1u : 0u) << c.content;
        if (c.logs_failure) {
            EXPECT_EQ(
                loaded[0].rfind("No se pudieron cargar los códigos de área personalizados: ", 0),
                0u);
        }
        EXPECT_EQ(velmora::test::leer_todo(file()), c.content) << "loading never touches the file";

        // The next save moves the unusable file aside before writing the new one.
        ASSERT_TRUE(agregar_area_code_custom("658", "Estados Unidos/Canadá", file()));
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            if (e.path() != file())
                aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u) << c.content;
        EXPECT_EQ(velmora::test::leer_todo(aside[0]), c.content) << "the old content is kept";
        EXPECT_EQ(velmora::test::leer_todo(file()), "{\n  \"658\": \"Estados Unidos/Canadá\"\n}");
        const auto lines = log_since(mark);
        // One log line must contain the path of the file that was set aside.
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) {
                                   return l.find(aside[0].string()) != std::string::npos;
                               }),
                  lines.end())
            << "the log says where it went";
    }
}

TEST_F(Numeros, FailedSaveIsLoggedAndTheCallerStillSucceeds) {
    // A folder that does not exist fails for every user, root included.
    const fs::path missing = dir_.path() / "no" / "existe" / "custom_area_codes.json";
    const std::size_t mark = error_log_size();
    // The add still reports success; the failed save only produces two log lines.
    EXPECT_TRUE(agregar_area_code_custom("658", "Estados Unidos/Canadá", missing));
    const auto lines = log_since(mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("No se pudo guardar el código de área personalizado: ", 0), 0u);
    // 658 is in the fixed US/CA set, so the country does not depend on the custom entry.
    EXPECT_EQ(detectar_pais_por_area("658"), PAIS_US_CA);
    EXPECT_EQ(area_codes_custom().size(), 1u) << "the map keeps the change";
}

TEST_F(Numeros, LookupsStaySoundWhileCodesChange) {
    std::atomic<bool> stop{false};
    // This thread adds and removes 999 three hundred times while the main thread keeps normalising
    // a number with that code.
    std::thread editor([&] {
        for (int i = 0; i < 300; ++i) {
            agregar_area_code_custom("999", "Isla", file());
            quitar_area_code_custom("999", file());
        }
        stop = true;
    });
    std::size_t seen = 0;
    while (!stop) {
        const auto pais = normalizar_numero_us_rd("9995550100").pais;
        // Each lookup must see either state of the map, never a partial one.
        ASSERT_TRUE(pais == "Desconocido" || pais == "Isla (personalizado)") << pais;
        ++seen;
    }
    editor.join();
    EXPECT_GT(seen, 0u);
}
