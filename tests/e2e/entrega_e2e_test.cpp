// One delivery in the real web engine against the simulator, one behaviour per test.
#include "app/log.hpp"
#include "sending/entrega.hpp"
#include "support/sim_fixture.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using Json = protocol::Json;

namespace {

// The real session, noting which page scripts ran.
class SesionRegistrada : public NativeBrowserSession {
public:
    using NativeBrowserSession::NativeBrowserSession;
    // Counts only scripts that insert text with `execCommand('insertText'`, the path taken when
    // the link did not fill the composer, then runs each script unchanged.
    Json js(const std::string& code, double timeout) override {
        if (code.find("execCommand('insertText'") != std::string::npos)
            ++inserciones;
        return NativeBrowserSession::js(code, timeout);
    }
    std::atomic<int> inserciones{0};
};

// One real web view session is shared by every test in the suite. `SetUp` returns the simulator to
// the session screen and zeroes the counter, so each test starts from the same state.
class EntregaE2E : public SimSuite {
protected:
    // The profile folder lives until `TearDownTestSuite`. The session is started against the
    // simulator's address before any test runs.
    static void SetUpTestSuite() {
        SimSuite::SetUpTestSuite();
        set_log_console_echo(false);
        perfil_ = new TempDir();
        sesion_ = std::make_shared<SesionRegistrada>(perfil_->path());
        sesion_->_start_webview_thread(sim_->base_url());
    }
    // The session is closed before its profile folder is deleted, and the simulator goes last.
    static void TearDownTestSuite() {
        sesion_->close();
        sesion_.reset();
        delete perfil_;
        SimSuite::TearDownTestSuite();
    }
    void SetUp() override {
        SimSuite::SetUp();
        ASSERT_TRUE(sesion_->is_open());
        sim_->set_state({{"screen", "session"}});
        sesion_->inserciones = 0;
    }

    // Waits are scaled to 0.03 of normal. `mark_` is taken just before the delivery, so `logged`
    // sees only lines written by it.
    Entrega entregar(const std::string& msg = "Hola (prueba) ñ") {
        OpcionesEntrega o;
        o.url_whatsapp = sim_->base_url();
        o.tiempos = TiemposEntrega().escalados(0.03);
        auto s = sesion_;
        mark_ = error_log_size();
        Entrega e = entregar_mensaje(
            "18095551234", msg, [s] { return s; }, o);
        // In every variant the page recorded at most one send for this delivery.
        EXPECT_LE(sim_->sent().size(), 1u);
        return e;
    }
    // `rfind(prefix, 0) == 0` is a starts-with test.
    bool logged(const std::string& prefix) const {
        for (const auto& l : log_since(mark_))
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    bool secuencia_tiene(const Entrega& e, const std::string& estado) const {
        return std::find(e.secuencia_estados.begin(), e.secuencia_estados.end(), estado) !=
               e.secuencia_estados.end();
    }

    static inline TempDir* perfil_ = nullptr;
    static inline std::shared_ptr<SesionRegistrada> sesion_;
    std::size_t mark_ = 0;
};

} // namespace

// Each simulator `send_control` maps to the strategy that must be reported, for example "svg" to
// "btn-heuristica" and "none" to "enter". In every case there is exactly one send and no
// insertion.
TEST_F(EntregaE2E, EachSendStrategyDeliversOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"btn", "btn"}, {"partial", "btn-partial"}, {"svg", "btn-heuristica"}, {"none", "enter"}};
    for (const auto& [control, estrategia] : cases) {
        sim_->reset();
        sim_->set_state({{"screen", "session"}, {"send_control", control}});
        const Entrega e = entregar();
        ASSERT_TRUE(e.resultado) << e.error;
        EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado) << control;
        EXPECT_EQ(e.estrategia, estrategia);
        const Json sent = sim_->sent();
        ASSERT_EQ(sent.size(), 1u) << control;
        EXPECT_EQ(sent[0]["text"], "Hola (prueba) ñ");
        EXPECT_EQ(sent[0]["phone"], "+18095551234");
        EXPECT_EQ(sesion_->inserciones, 0) << "the link filled the composer";
        EXPECT_FALSE(logged("[ADVERTENCIA]")) << control;
    }
}

// In either language the only state seen is "invalid", and the detected language is logged.
TEST_F(EntregaE2E, InvalidNumberInSpanishAndEnglish) {
    for (const char* ui : {"es", "en"}) {
        sim_->reset();
        sim_->set_state({{"screen", "session"}, {"invalid", true}, {"ui_lang", ui}, {"lang", ui}});
        const Entrega e = entregar();
        EXPECT_EQ(*e.resultado, ResultadoEntrega::numero_invalido) << ui;
        EXPECT_EQ(e.secuencia_estados, std::vector<std::string>{"invalid"});
        EXPECT_TRUE(sim_->sent().empty());
        EXPECT_TRUE(logged("[NO ENCONTRADO] El número 18095551234"));
        EXPECT_TRUE(logged(std::string("Idioma detectado en WhatsApp Web: ") + ui));
    }
}

// A "continuar" dialog is clicked and the message goes out. A "descartar" dialog has no recognised
// button, so the delivery ends as `chat_no_listo` after 10 recorded states with nothing sent.
TEST_F(EntregaE2E, DialogsOverTheChat) {
    sim_->set_state({{"dialog", "continuar"}});
    Entrega e = entregar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado);
    EXPECT_TRUE(secuencia_tiene(e, "loading:dialogo-continuar-click | texto=continuar"));
    EXPECT_EQ(sim_->sent().size(), 1u);

    sim_->reset();
    sim_->set_state({{"screen", "session"}, {"dialog", "descartar"}});
    e = entregar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::chat_no_listo);
    EXPECT_EQ(e.secuencia_estados.size(), 10u);
    EXPECT_EQ(e.secuencia_estados[0], "loading:dialogo-sin-boton-reconocido");
    EXPECT_TRUE(sim_->sent().empty());
}

TEST_F(EntregaE2E, InterstitialIsClicked) {
    sim_->set_state({{"interstitial", true}});
    const Entrega e = entregar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado);
    EXPECT_EQ(e.secuencia_estados.at(0), "loading:interstitial-click");
    EXPECT_EQ(sim_->sent().size(), 1u);
}

// A notice label is clicked only up to 20 characters. The 21-character label stays, so the
// composer never empties, a warning is logged, and the result is still `enviado`.
TEST_F(EntregaE2E, NoticesAreDismissedUpToTwentyCharacters) {
    sim_->set_state({{"notice", "ok-entendido"}});
    Entrega e = entregar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado);
    EXPECT_TRUE(logged("Se cerraron 1 overlay(s)/modal(es) antes de enviar a 18095551234"));
    EXPECT_EQ(sim_->sent().size(), 1u);

    sim_->reset();
    sim_->set_state({{"screen", "session"}, {"notice", "long-label"}});
    e = entregar();
    EXPECT_FALSE(logged("Se cerraron")) << "a 21-character label is never clicked";
    EXPECT_TRUE(sim_->sent().empty()) << "the notice still covers the send control";
    EXPECT_TRUE(logged("[ADVERTENCIA] El compositor no se vació"));
    EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado) << "reported as sent, never sent twice";
}

// Backslash, backticks, `${}`, emoji and blank lines must arrive unchanged both through the
// prefilled link and through one `insertText` insertion.
TEST_F(EntregaE2E, HardMessageReachesThePageExactly) {
    const std::string msg = "Hola \\ barra, `tilde` y ${plantilla} 🎉\nsegunda línea\n\ntercera";
    for (const bool prefill : {true, false}) {
        sim_->reset();
        sim_->set_state({{"screen", "session"}, {"prefill", prefill}});
        const Entrega e = entregar(msg);
        EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado);
        ASSERT_EQ(sim_->sent().size(), 1u);
        EXPECT_EQ(sim_->sent()[0]["text"], msg)
            << (prefill ? "through the link" : "through insertion");
        EXPECT_EQ(sesion_->inserciones, prefill ? 0 : 1);
    }
}

// A composer keeping 11 characters triggers the not-emptied warning, while 10 does not, so the
// threshold lies between them.
TEST_F(EntregaE2E, ComposerThatKeepsElevenCharacters) {
    for (const auto& [keep, warns] : {std::pair{11, true}, {10, false}}) {
        sim_->reset();
        sim_->set_state({{"screen", "session"}, {"composer_keeps", keep}});
        const Entrega e = entregar();
        EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado);
        EXPECT_EQ(logged("[ADVERTENCIA] El compositor no se vació"), warns) << keep;
        EXPECT_EQ(sim_->sent().size(), 1u);
    }
}

// A QR appearing after the send is reported as `sesion_perdida`, with "qr" as the only state.
TEST_F(EntregaE2E, LostSessionShowsTheQr) {
    sim_->set_state({{"send_shows_qr", true}});
    const Entrega e = entregar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::sesion_perdida);
    EXPECT_EQ(e.secuencia_estados, std::vector<std::string>{"qr"});
}
