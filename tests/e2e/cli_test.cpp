// velmora-cli commands run as a user would run them.
#include "sim_server.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// `status` stays -1 when the spawn failed or no exit status was available.
struct CliRun {
    int status = -1;
    std::string out;
};

// Only stdout is piped. Lines are collected until `read_line` yields nothing, at end of output or
// after 60 s of silence, and each gets its "\n" back. The exit status is then awaited for at most
// 30 s.
CliRun run_cli(const std::vector<std::string>& args) {
    platform::SpawnOptions o;
    o.argv = {(bin_dir() / "velmora-cli").string()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.pipe_stderr = false;
    auto r = platform::spawn(o);
    CliRun run;
    if (!r.child)
        return run;
    while (auto line = read_line(r.child->stdout_fd(), 60s))
        run.out += *line + "\n";
    r.child->wait_for(30s);
    run.status = r.child->exit_status().value_or(-1);
    return run;
}

} // namespace

// A thrown `Error('no')` prints its "Name: message" text with exit status 1. `usar-aqui` prints
// true only while the conflict screen is up. After the click, state reads "session" and a second
// `usar-aqui` prints false.
TEST(Cli, EvalStateAndUsarAqui) {
    wa_sim::WaSim sim;
    ASSERT_NE(sim.start(), 0);
    TempDir dir;
    const auto script = dir.path() / "s.js";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // CLI reads it.
    std::ofstream(script) << "document.title + ' ✓'";
    CliRun r = run_cli({"eval", sim.base_url(), script.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"ok\":true,\"result\":\"WhatsApp ✓\"}\n");

    std::ofstream(script) << "throw new Error('no')";
    r = run_cli({"eval", sim.base_url(), script.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"ok\":false,\"error\":\"Error: no\"}\n");

    EXPECT_EQ(run_cli({"state", sim.base_url()}).out, "qr\n");
    sim.set_state({{"screen", "conflict"}});
    EXPECT_EQ(run_cli({"usar-aqui", sim.base_url()}).out, "true\n");
    EXPECT_EQ(run_cli({"state", sim.base_url()}).out, "session\n");
    EXPECT_EQ(run_cli({"usar-aqui", sim.base_url()}).out, "false\n");
}

// The custom file adds area code 999, reported with "(personalizado)". An unparseable input such
// as "n/a" still prints a line, with an empty number, "Desconocido" and false.
TEST(Cli, NormalizeWithCustomCodesAndDeviceId) {
    TempDir dir;
    const auto codes = dir.path() / "custom_area_codes.json";
    std::ofstream(codes) << "{\"999\": \"Isla\"}";
    const CliRun r = run_cli(
        {"normalize", "809-555-1234", "--area-codes", codes.string(), "999 555 0100", "n/a"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out,
        "{\"numero\": \"18095551234\", \"pais\": \"República Dominicana\", \"valido\": true}\n"
        "{\"numero\": \"19995550100\", \"pais\": \"Isla (personalizado)\", \"valido\": true}\n"
        "{\"numero\": \"\", \"pais\": \"Desconocido\", \"valido\": false}\n");
    const CliRun id = run_cli({"device-id"});
    EXPECT_EQ(id.status, 0);
    // The device id is 10 uppercase hex characters plus the newline, 11 in all. The first non-hex
    // character is the newline at index 10.
    ASSERT_EQ(id.out.size(), 11u) << id.out;
    EXPECT_EQ(id.out.find_first_not_of("0123456789ABCDEF"), 10u);
}

// `--timing-scale 0.02` shortens the delivery waits. An invalid number prints `numero_invalido`
// with exit status 1.
TEST(Cli, DeliverPrintsTheResultWord) {
    wa_sim::WaSim sim;
    ASSERT_NE(sim.start(), 0);
    sim.set_state({{"screen", "session"}});
    CliRun r = run_cli(
        {"deliver", "--wa", sim.base_url(), "18095551234", "Hola 👋", "--timing-scale", "0.02"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "enviado\n");
    ASSERT_EQ(sim.sent().size(), 1u);
    EXPECT_EQ(sim.sent()[0]["text"], "Hola 👋");
    sim.set_state({{"invalid", true}});
    r = run_cli(
        {"deliver", "--wa", sim.base_url(), "18095551234", "Hola", "--timing-scale", "0.02"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "numero_invalido\n");
}

TEST(Cli, ContactsFromAWorkbookAndFromSheets) {
    TempDir dir;
    const auto xlsx = dir.path() / "c.xlsx";
    std::ofstream(dir.path() / "m.py")
        << "import openpyxl\nwb=openpyxl.Workbook()\nws=wb.active\nws.title='Uno'\n"
           "ws.append(['Nombre','Telefono'])\nws.append(['Ana',8095551234])\n"
           "wb.create_sheet('Dos')\nwb.save('"
        << xlsx.string() << "')\n";
    // Requires `/usr/bin/python3` with `openpyxl`. The numeric phone cell 8095551234 comes back as
    // the string "8095551234".
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir.path() / "m.py").string()).c_str()), 0);
    EXPECT_EQ(run_cli({"contacts", xlsx.string(), "--sheets"}).out, "[\"Uno\",\"Dos\"]\n");
    EXPECT_EQ(run_cli({"contacts", xlsx.string()}).out,
              "{\"columns\":[\"Nombre\",\"Telefono\"],\"rows\":[{\"pos\":0,\"cells\":[\"Ana\","
              "\"8095551234\"]}]}\n");
    wa_sim::WaSim sim;
    ASSERT_NE(sim.start(), 0);
    sim.set_sheet("ABC", "", "Nombre,Telefono\nLuis,\n");
    ::setenv("VELMORA_SHEETS_HOST", sim.base_url().c_str(), 1);
    const CliRun r =
        run_cli({"contacts", "--sheets-url", "https://docs.google.com/spreadsheets/d/ABC/edit"});
    ::unsetenv("VELMORA_SHEETS_HOST");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"columns\":[\"Nombre\",\"Telefono\"],\"rows\":[{\"pos\":0,\"cells\":["
                     "\"Luis\",null]}]}\n");
}

TEST(Cli, ExportHistoryAndStamp) {
    TempDir dir;
    const auto h = dir.path() / "history_events.json";
    std::ofstream(h)
        << R"({"Evento_1": [{"Fecha": "01/01/2026", "Hora": "10:00:00", "Numero": "18095551234", "Mensaje": "Hola"}]})";
    const auto out = dir.path() / "h.xlsx";
    // An event name missing from the history file gives exit status 1.
    CliRun r = run_cli({"export-history", h.string(), "Evento_1", out.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Exportado correctamente.\n");
    EXPECT_EQ(run_cli({"export-history", h.string(), "Evento_2", out.string()}).status, 1);
    // The exported workbook takes a stamp in the first free column of its data row.
    r = run_cli({"stamp", out.string(), "Sheet1", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "pos 0: fila 2, columna E\n");
    EXPECT_EQ(run_cli({"stamp", (dir.path() / "no.xlsx").string(), "Sheet1", "0"}).status, 1);
}
