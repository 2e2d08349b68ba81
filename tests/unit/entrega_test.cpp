// The delivery sequence against a scripted page (the real page scripts run in the e2e tests).
#include "app/log.hpp"
#include "sending/enlace.hpp"
#include "sending/entrega.hpp"
#include "support/test_support.hpp"

#include <deque>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::log_since;
using Json = protocol::Json;

namespace {

// A page that answers each script from a queue (null when the queue is empty).
class PaginaGuionada : public NativeBrowserSession {
public:
    // navigate only records the URL and reports success. js answers from scripted queues, so no
    // real page is involved.
    PaginaGuionada() : NativeBrowserSession("/nonexistent") {}
    bool navigate(const std::string& url, double) override {
        urls.push_back(url);
        return true;
    }
    // The script is identified by comparing it with each js_* generator's output, and any other
    // code is taken as the insertion script. A call is recorded as name@timeout with the timeout
    // truncated, e.g. "insert@10". A queue pops only while more than one answer remains, so its
    // last answer repeats. An empty queue answers null.
    Json js(const std::string& code, double timeout) override {
        const std::string cual = code == js_detect_lang()        ? "lang"
                                 : code == js_ready()            ? "ready"
                                 : code == js_composer_text()    ? "composer"
                                 : code == js_dismiss_overlays() ? "dismiss"
                                 : code == js_send()             ? "send"
                                                                 : "insert";
        llamadas.push_back(cual + "@" + std::to_string(static_cast<int>(timeout)));
        auto& q = respuestas[cual];
        if (q.empty())
            return nullptr;
        Json v = q.front();
        if (q.size() > 1)
            q.pop_front();
        return v;
    }
    std::map<std::string, std::deque<Json>> respuestas;
    std::vector<std::string> llamadas;
    std::vector<std::string> urls;
};

// dormir records each wait instead of sleeping, and aleatorio returns the midpoint of its range.
// This makes the list of waits fixed, so values such as 5.5 and 0.8 can be compared exactly.
struct Corrida {
    std::shared_ptr<PaginaGuionada> pagina = std::make_shared<PaginaGuionada>();
    std::vector<double> esperas;
    Entrega ejecutar(const std::string& msg = "Hola") {
        OpcionesEntrega o;
        o.url_whatsapp = "https://wa.example/";
        o.dormir = [this](double s) { esperas.push_back(s); };
        o.aleatorio = [](double a, double b) { return (a + b) / 2; };
        auto p = pagina;
        return entregar_mensaje(
            "18095551234", msg, [p] { return p; }, o);
    }
    // Counts the recorded calls whose text starts with prefix. "insert" counts any timeout, while
    // "insert@10" counts only 10.
    int cuenta(const std::string& prefijo) const {
        int n = 0;
        for (const auto& l : pagina->llamadas)
            n += l.rfind(prefijo, 0) == 0;
        return n;
    }
};

} // namespace

TEST(Enlace, SendLinkEncodingAndTemplateEscaping) {
    // The phone is prefixed with "+" and encoded as %2B. Letters, digits and / _ . - ~ stay as
    // they are, ñ becomes its UTF-8 bytes %C3%B1, the newline becomes %0A, and + and & are
    // escaped.
    EXPECT_EQ(enlace_envio("https://web.whatsapp.com/", "18095551234", "Hola ñ\n a/b_c.d-e~f+g&h"),
              "https://web.whatsapp.com/send?phone=%2B18095551234&text=Hola%20%C3%B1%0A%20a/"
              "b_c.d-e~f%2Bg%26h");
    EXPECT_EQ(escapar_template_literal("a\\b`c${d}$e"), "a\\\\b\\`c\\${d}$e");
    // Backslashes are doubled first and then "${" gets a backslash, so "\${" becomes "\\\${". A
    // lone "$" is left alone.
    EXPECT_EQ(escapar_template_literal("\\${"), "\\\\\\${") << "backslash first, then ${";
}

TEST(Entrega, ReadyAfterRoundsInsertsSendsAndChecks) {
    set_log_console_echo(false);
    Corrida c;
    // A null language reply is logged as "desconocido".
    c.pagina->respuestas["lang"] = {nullptr};
    // The readiness queue answers loading, then null, then ready, so it takes three rounds of 3 s.
    // The null appears as "None" in secuencia_estados.
    c.pagina->respuestas["ready"] = {
        "loading:sesion-ok-sin-compose | side=true chat=true intro=false", nullptr, "ready"};
    // The first composer read is empty, so the message is inserted. The first send attempt returns
    // a debug text and is logged as a diagnostic, and the second succeeds with "btn".
    c.pagina->respuestas["composer"] = {"", "Hola todavía escrito", ""};
    c.pagina->respuestas["dismiss"] = {1, 0};
    c.pagina->respuestas["send"] = {"debug:sin-boton | footer=true", "btn"};
    const std::size_t mark = error_log_size();
    const Entrega e = c.ejecutar();
    ASSERT_TRUE(e.resultado);
    EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado);
    EXPECT_EQ(e.estrategia, "btn");
    EXPECT_EQ(c.pagina->urls.at(0), "https://wa.example/send?phone=%2B18095551234&text=Hola");
    EXPECT_EQ(e.secuencia_estados.size(), 3u);
    EXPECT_EQ(e.secuencia_estados[1], "None");
    EXPECT_EQ(c.cuenta("insert@10"), 1) << "an empty composer gets the message";
    // rounds 3,3,3; insertion 1; dismissal 0.8; failed attempt 5.5; post 1.5 x2; final 2
    EXPECT_EQ(c.esperas, (std::vector<double>{3, 3, 3, 1, 0.8, 5.5, 1.5, 1.5, 2}));
    // Exactly three log lines are expected: the language, the one closed overlay (dismiss answered
    // 1), and the diagnostic.
    const auto lines = log_since(mark);
    EXPECT_EQ(lines.at(0), "Idioma detectado en WhatsApp Web: desconocido (número 18095551234)");
    EXPECT_EQ(lines.at(1), "Se cerraron 1 overlay(s)/modal(es) antes de enviar a 18095551234");
    EXPECT_EQ(lines.at(2), "[DIAGNÓSTICO] Botón de enviar no encontrado para 18095551234: "
                           "debug:sin-boton | footer=true");
    EXPECT_EQ(lines.size(), 3u);
}

TEST(Entrega, QrInTheFourthRoundEndsAtOnce) {
    set_log_console_echo(false);
    Corrida c;
    // "qr" in the fourth readiness round ends the delivery with sesion_perdida, and no send is
    // attempted.
    c.pagina->respuestas["ready"] = {"loading:x", "loading:x", "loading:x", "qr"};
    const std::size_t mark = error_log_size();
    const Entrega e = c.ejecutar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::sesion_perdida);
    EXPECT_EQ(e.error, "Sesión perdida durante el envío.");
    EXPECT_EQ(c.cuenta("ready"), 4);
    EXPECT_EQ(c.cuenta("send"), 0);
    EXPECT_EQ(log_since(mark).back(), "[ERROR] Sesión perdida en envío a 18095551234");
}

TEST(Entrega, InvalidNumberWithoutAttemptsOrFinalWait) {
    set_log_console_echo(false);
    Corrida c;
    c.pagina->respuestas["ready"] = {"invalid"};
    const std::size_t mark = error_log_size();
    const Entrega e = c.ejecutar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::numero_invalido);
    // An invalid number costs only the first 3 s round: no send attempts and no final 2 s wait.
    EXPECT_EQ(c.esperas, std::vector<double>{3});
    EXPECT_EQ(log_since(mark).back(), "[NO ENCONTRADO] El número 18095551234 no está registrado en "
                                      "WhatsApp. Se omite y se continúa.");
}

TEST(Entrega, TenUnansweredProbesGiveChatNoListo) {
    set_log_console_echo(false);
    Corrida c;
    const std::size_t mark = error_log_size();
    // All queues are empty, so every readiness probe answers null. Ten rounds of 3 s make the 30 s
    // in the message, and the sequence is "None" ten times joined by " -> ".
    const Entrega e = c.ejecutar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::chat_no_listo);
    std::string diez = "None";
    for (int i = 1; i < 10; ++i)
        diez += " -> None";
    EXPECT_EQ(
        log_since(mark).back(),
        "[OMITIDO] Chat no listo para 18095551234 tras 30s. Secuencia de estados observada: " +
            diez);
    EXPECT_EQ(c.esperas.size(), 10u) << "no final wait";
}

TEST(Entrega, ComposerThatKeepsTextWarnsAndStillCountsAsSent) {
    set_log_console_echo(false);
    // Text left in the composer warns when it is longer than 10 characters: 11 'x' warn, 10 'x' do
    // not, and 11 'ñ' warn. When the warning path runs, the composer is read 7 times instead of 2.
    for (const auto& [queda, avisa] : {std::pair{std::string(11, 'x'), true},
                                       {std::string(10, 'x'), false},
                                       {std::string("ñññññññññññ"), true}}) {
        Corrida c;
        c.pagina->respuestas["ready"] = {"ready"};
        // The composer already holds text on the first read, so no insertion happens.
        c.pagina->respuestas["composer"] = {"Hola ya escrito", queda};
        c.pagina->respuestas["send"] = {"enter"};
        const std::size_t mark = error_log_size();
        const Entrega e = c.ejecutar();
        EXPECT_EQ(*e.resultado, ResultadoEntrega::enviado);
        EXPECT_EQ(c.cuenta("insert"), 0) << "a filled composer is not touched";
        EXPECT_EQ(c.cuenta("send"), 1) << "never sent again";
        const auto lines = log_since(mark);
        const bool warned =
            !lines.empty() && lines.back().rfind("[ADVERTENCIA] El compositor no se vació", 0) == 0;
        EXPECT_EQ(warned, avisa) << queda;
        EXPECT_EQ(c.cuenta("composer"), avisa ? 7 : 2);
    }
}

TEST(Entrega, SixFailedAttemptsThenTheErrorLine) {
    set_log_console_echo(false);
    Corrida c;
    // The composer always holds "Hola" and every send attempt answers null. That gives six
    // attempts, each with a dismiss, a send and a 5.5 s wait, followed by the final 2 s wait.
    c.pagina->respuestas["ready"] = {"ready"};
    c.pagina->respuestas["composer"] = {"Hola"};
    const std::size_t mark = error_log_size();
    const Entrega e = c.ejecutar();
    EXPECT_EQ(*e.resultado, ResultadoEntrega::no_enviado);
    EXPECT_EQ(c.cuenta("dismiss"), 6);
    EXPECT_EQ(c.cuenta("send"), 6);
    EXPECT_EQ(c.esperas, (std::vector<double>{3, 5.5, 5.5, 5.5, 5.5, 5.5, 5.5, 2}));
    EXPECT_EQ(log_since(mark).back(), "[ERROR] No se pudo enviar a 18095551234 (botón de enviar no "
                                      "encontrado tras varios intentos).");
}

TEST(Entrega, NoSessionClientIsAFailureWithItsText) {
    // A session factory that returns nullptr leaves resultado empty and sets a non-empty error.
    const Entrega e = entregar_mensaje("18095551234", "Hola", [] { return nullptr; });
    EXPECT_FALSE(e.resultado);
    EXPECT_FALSE(e.error.empty());
}
