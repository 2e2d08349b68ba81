#include "sim_server.hpp"

#include "wa_sim_assets.hpp"

#include <chrono>
#include <sstream>

namespace wa_sim {

namespace {

// Allows scripts, styles and connections only from the same origin, and images also as data: URLs;
// inline script is therefore blocked, and all page behaviour has to come from /static/app.js.
constexpr const char* CSP =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'";

// Escapes the five HTML-special characters so values can go into element text or into single- or
// double-quoted attributes; every other byte, including multibyte UTF-8, is copied as is. For
// example, a"<b becomes a&quot;&lt;b.
std::string esc(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Spanish unless ui_lang is exactly "en"; a missing key or any other value, such as "fr", gives
// the Spanish texts.
bool es(const Json& st) {
    return st.value("ui_lang", std::string("es")) != "en";
}

// The lang attribute is left out when the state's lang is an empty string. The title is escaped,
// but body_attrs and content are inserted raw, so callers must start body_attrs with a space and
// escape their own values. The script tag comes last in body, after the content.
std::string page(const Json& st, const std::string& body_attrs, const std::string& content) {
    std::ostringstream o;
    const std::string lang = st.value("lang", std::string("es"));
    o << "<!DOCTYPE html><html" << (lang.empty() ? "" : " lang=\"" + esc(lang) + "\"") << "><head>"
      << "<meta charset=\"utf-8\"><title>" << esc(st.value("title", std::string("WhatsApp")))
      << "</title><link rel=\"stylesheet\" href=\"/static/app.css\"></head><body" << body_attrs
      << ">" << content << "<script src=\"/static/app.js\"></script></body></html>";
    return o.str();
}

// Chooses the QR markup by qr_variant; an unlisted value, including "none", yields only the
// heading with no canvas at all.
std::string qr_block(const Json& st) {
    const std::string v = st.value("qr_variant", std::string("data-ref"));
    const std::string texto =
        es(st) ? "Usa WhatsApp en tu computadora" : "Use WhatsApp on your computer";
    std::ostringstream o;
    o << "<div class=\"qr\"><h1>" << texto << "</h1>";
    // The variants differ in canvas size (264 or 40 pixels) and in whether a data-ref or
    // data-testid wrapper surrounds the canvas.
    if (v == "data-ref")
        o << "<div data-ref=\"2@sim\"><canvas class=\"qr-canvas\" width=\"264\" height=\"264\" "
             "aria-label=\"Scan this QR code to link a device!\"></canvas></div>";
    else if (v == "testid")
        o << "<div data-testid=\"qrcode\"><canvas class=\"qr-canvas\" width=\"264\" "
             "height=\"264\"></canvas></div>";
    else if (v == "small-free")
        o << "<canvas class=\"qr-canvas\" width=\"40\" height=\"40\"></canvas>";
    else if (v == "small-ref")
        o << "<div data-ref=\"2@sim\"><canvas class=\"qr-canvas\" width=\"40\" "
             "height=\"40\"></canvas></div>";
    else if (v == "canvas-only")
        o << "<canvas class=\"qr-canvas\" width=\"264\" height=\"264\"></canvas>";
    o << "</div>";
    return o.str();
}

// Renders the number of rows given by chats (3 by default; zero or negative gives an empty list).
// Each row's time label is i%24 ":" 10+i%50, so row 3 shows 3:13 and row 55 shows 7:15, with
// minutes always between 10 and 59.
std::string chat_list(const Json& st) {
    const int n = st.value("chats", 3);
    std::ostringstream o;
    o << "<div id=\"pane-side\"><div data-testid=\"chat-list\" role=\"list\">";
    for (int i = 0; i < n; ++i)
        o << "<div class=\"chat\" role=\"listitem\" tabindex=\"-1\"><span title=\"Contacto " << i
          << "\">Contacto " << i << "</span><div>" << (i % 24) << ":" << (10 + i % 50)
          << "</div></div>";
    o << "</div></div>";
    return o.str();
}

// Shared by the session screen, the send page and the invalid-number page, so all of them carry
// the same chat list.
std::string search_box(const Json& st) {
    return std::string("<div id=\"side\"><div class=\"buscar\">") +
           (es(st) ? "Buscar o empezar un chat nuevo" : "Search or start a new chat") + "</div>" +
           chat_list(st) + "</div>";
}

} // namespace

// The base that both the constructor and reset() start from. The renderers still pass their own
// fallbacks to value(), which only matter when a patch sets a key to something other than what the
// renderer expects.
Json WaSim::default_state() {
    return Json{
        {"screen", "qr"},  // qr | session | loading | conflict | blank
        {"lang", "es"},    // the page's lang attribute ("" for none)
        {"ui_lang", "es"}, // es | en texts
        {"title", "WhatsApp"},
        {"chats", 3},
        {"qr_variant",
         "data-ref"}, // data-ref | testid | small-free | small-ref | canvas-only | none
        {"loading_qr_label", false},
        {"conflict_label", ""}, // button text of the "use here" screen; "" = by language
        {"invalid", false},
        {"interstitial", false},
        {"prefill", true},
        {"dialog", ""},          // "" | continuar | descartar
        {"notice", ""},          // "" | ok-entendido | long-label
        {"send_control", "btn"}, // btn | partial | svg | none
        {"enter_sends", true},
        {"composer_keeps", 0},
        {"chat_delay_ms", 0},
        {"send_shows_qr", false},
        {"ga4_status", 204}, // answer of the GA4 collector
    };
}

// Routes capture this, so they are registered once here, before any start().
WaSim::WaSim() : state_(default_state()) {
    routes();
}

// Stops and joins the server thread before the members its handlers use are destroyed.
WaSim::~WaSim() {
    stop();
}

// With port 0, bind_to_any_port returns the chosen port, or a negative number on failure. With a
// fixed port, the bool result is mapped to that port or -1. Either failure makes start return 0
// and starts no thread.
uint16_t WaSim::start(uint16_t port) {
    int bound = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                          : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        return 0;
    port_ = static_cast<uint16_t>(bound);
    // listen_after_bind blocks until the server stops, so it runs here and is joined by wait() or
    // stop().
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return port_;
}

// Returns at once when start never succeeded or the thread has already been joined.
void WaSim::wait() {
    if (thread_.joinable())
        thread_.join();
}

// stopping_ is set first so that /hang handlers still sleeping leave their loop within about 50
// ms; otherwise the join could wait up to 60 s.
void WaSim::stop() {
    stopping_.store(true);
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

std::string WaSim::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// A shallow merge: each top-level key of the patch replaces that key whole, and keys absent from
// it keep their values, so {"chats":5} changes only the chat count.
void WaSim::set_state(const Json& patch) {
    std::lock_guard g(mutex_);
    for (auto it = patch.begin(); it != patch.end(); ++it)
        state_[it.key()] = it.value();
}

// Returns a copy so that handlers render without holding mutex_ while they build HTML.
Json WaSim::state() const {
    std::lock_guard g(mutex_);
    return state_;
}

Json WaSim::sent() const {
    std::lock_guard g(mutex_);
    return sent_;
}

// Stored under the key id#gid, so a later call with the same pair replaces the earlier one. An
// empty gid gives "id#", which matches export requests that carry no gid.
void WaSim::set_sheet(const std::string& id, const std::string& gid, const std::string& body,
                      int status, const std::string& content_type, bool redirect) {
    std::lock_guard g(mutex_);
    sheets_[id + "#" + gid] = Json{
        {"body", body}, {"status", status}, {"content_type", content_type}, {"redirect", redirect}};
}

std::vector<std::string> WaSim::sheet_requests() const {
    std::lock_guard g(mutex_);
    return sheet_requests_;
}

Json WaSim::ga4() const {
    std::lock_guard g(mutex_);
    return ga4_;
}

Json WaSim::events() const {
    std::lock_guard g(mutex_);
    return events_;
}

// Clears every log and the stored sheets as well as the state. The server, its thread and port_
// are left untouched.
void WaSim::reset() {
    std::lock_guard g(mutex_);
    state_ = default_state();
    sent_ = Json::array();
    events_ = Json::array();
    ga4_ = Json::array();
    sheets_ = Json::object();
    sheet_requests_.clear();
}

// screen selects the page; "qr", a missing key and any unknown value all fall through to the QR
// page.
std::string WaSim::render_root(const Json& st) const {
    const std::string screen = st.value("screen", std::string("qr"));
    if (screen == "session")
        return page(st, "",
                    "<div id=\"app\">" + search_box(st) +
                        "<div id=\"main-vacio\"><div data-testid=\"intro-md-beta-logo-dark\">"
                        "</div></div></div>");
    if (screen == "loading") {
        std::string c = "<div data-testid=\"startup\"><div class=\"startup-progress\"></div>"
                        "<p>WhatsApp</p></div>";
        if (st.value("loading_qr_label", false))
            c += "<div aria-label=\"Scan QR\"></div>";
        return page(st, "", c);
    }
    // The label comes from conflict_label, or from the language when that is empty. Only the label
    // div carries a data-sim hook; the close button has none.
    if (screen == "conflict") {
        std::string label = st.value("conflict_label", std::string());
        if (label.empty())
            label = es(st) ? "Usar aquí" : "Use here";
        const std::string texto = es(st) ? "WhatsApp está abierto en otra ventana."
                                         : "WhatsApp is open in another window.";
        return page(st, "",
                    "<div role=\"dialog\"><p>" + esc(texto) + "</p><button>" +
                        (es(st) ? "Cerrar" : "Close") +
                        "</button><div role=\"button\" tabindex=\"0\" data-sim=\"usar-aqui\">" +
                        esc(label) + "</div></div>");
    }
    if (screen == "blank")
        return page(st, "", "");
    return page(st, "", qr_block(st));
}

// send_shows_qr or a "qr" screen short-circuits to the QR page. Otherwise phone and text are
// escaped into body data attributes and the flags are written as 1 or 0, so text a&b becomes
// data-prefill="a&amp;b".
std::string WaSim::render_send(const Json& st, const std::string& phone,
                               const std::string& text) const {
    if (st.value("send_shows_qr", false) || st.value("screen", std::string()) == "qr")
        return page(st, "", qr_block(st));
    const bool spanish = es(st);
    std::ostringstream attrs;
    attrs << " data-phone=\"" << esc(phone) << "\" data-prefill=\"" << esc(text) << "\""
          << " data-prefill-on=\"" << (st.value("prefill", true) ? 1 : 0) << "\""
          << " data-keep=\"" << st.value("composer_keeps", 0) << "\""
          << " data-enter-sends=\"" << (st.value("enter_sends", true) ? 1 : 0) << "\""
          << " data-chat-delay=\"" << st.value("chat_delay_ms", 0) << "\"";
    const std::string notice = st.value("notice", std::string());
    // Any non-empty notice marks the page as covered, even a value for which no notice dialog is
    // rendered below.
    if (!notice.empty())
        attrs << " data-covered=\"1\"";

    // Returns before the composer is built, so this page has a chat list and a dialog but no
    // footer.
    if (st.value("invalid", false)) {
        const std::string aviso =
            spanish ? "El número de teléfono compartido a través de la dirección URL no es válido."
                    : "Phone number shared via url is invalid.";
        return page(st, attrs.str(),
                    "<div id=\"app\">" + search_box(st) + "</div><div role=\"dialog\"><p>" + aviso +
                        "</p><button data-sim=\"close-dialog\">OK</button></div>");
    }

    // "none" or any unlisted value leaves send empty, and the footer then has no send button.
    const std::string control = st.value("send_control", std::string("btn"));
    std::string send;
    const std::string svg = "<svg viewBox=\"0 0 24 24\" width=\"24\" height=\"24\"><path d=\"M1 "
                            "1L23 12L1 23z\"></path></svg>";
    if (control == "btn")
        send = "<button data-sim=\"send\" data-testid=\"send-btn\" aria-label=\"" +
               std::string(spanish ? "Enviar" : "Send") + "\"><span data-icon=\"send\">" + svg +
               "</span></button>";
    else if (control == "partial")
        send = "<button data-sim=\"send\" aria-label=\"" +
               std::string(spanish ? "Enviar mensaje" : "Send message") + "\">" + svg + "</button>";
    else if (control == "svg")
        send = "<button data-sim=\"send\">" + svg + "</button>";
    const std::string attach = "<button aria-label=\"" +
                               std::string(spanish ? "Adjuntar" : "Attach") + "\">" + svg +
                               "</button><button aria-label=\"Emoji\">" + svg + "</button>";
    const std::string footer =
        "<footer><div data-testid=\"compose-box-wrap\">" + attach +
        "</div>"
        "<div contenteditable=\"true\" role=\"textbox\" data-tab=\"10\" title=\"" +
        std::string(spanish ? "Escribe un mensaje" : "Type a message") + "\"></div>" + send +
        "</footer>";

    const std::string dialog = st.value("dialog", std::string());
    const int delay = st.value("chat_delay_ms", 0);
    std::ostringstream main;
    main << "<div id=\"main\"><header>" << esc(phone) << "</header><div class=\"mensajes\"></div>";
    // A dialog value or a positive delay puts the footer inside an inert template. dialog wins
    // over delay for the data-sim-later value, so the composer is absent from the live page until
    // the template is used.
    if (!dialog.empty() || delay > 0)
        main << "<template data-sim-later=\"" << (dialog.empty() ? "delay" : "dialog")
             << "\" data-into=\"#main\">" << footer << "</template>";
    else
        main << footer;
    main << "</div>";

    std::ostringstream content;
    const bool interstitial = st.value("interstitial", false);
    // The whole app, including the main pane, sits in a template aimed at body, so only the
    // interstitial is live at first.
    if (interstitial) {
        content << "<div id=\"intersticial\"><p>" << (spanish ? "Chatear con " : "Chat with ")
                << esc(phone) << "</p><a href=\"#\" role=\"button\" data-sim=\"interstitial\">"
                << (spanish ? "Continuar al chat" : "Continue to chat") << "</a></div>"
                << "<template data-sim-later=\"interstitial\" data-into=\"body\"><div id=\"app\">"
                << search_box(st) << main.str() << "</div></template>";
    } else {
        content << "<div id=\"app\">" << search_box(st) << main.str() << "</div>";
    }
    // Only the Continuar button's data-reveal matches the template's "dialog" value. The descartar
    // buttons have no data-sim hooks, and an unlisted non-empty dialog value hides the footer but
    // renders no dialog.
    if (dialog == "continuar")
        content
            << "<div role=\"dialog\"><p>¿Continuar?</p><button data-sim=\"close-dialog\">Cancelar"
               "</button><button data-sim=\"close-dialog\" "
               "data-reveal=\"dialog\">Continuar</button></div>";
    else if (dialog == "descartar")
        content << "<div role=\"dialog\"><p>¿Descartar?</p><button>Cancelar</button>"
                   "<button>Descartar y enviar</button></div>";
    // The two notices differ only in button text, and both buttons carry data-uncover.
    if (notice == "ok-entendido")
        content << "<div role=\"dialog\" class=\"aviso\"><p>Novedades</p><button "
                   "data-sim=\"close-dialog\" "
                   "data-uncover=\"1\">OK, entendido</button></div>";
    else if (notice == "long-label")
        content << "<div role=\"dialog\" class=\"aviso\"><p>Novedades</p><button "
                   "data-sim=\"close-dialog\" "
                   "data-uncover=\"1\">ok, lo revisaré luego</button></div>";
    return page(st, attrs.str(), content.str());
}

void WaSim::routes() {
    // HTML pages get the CSP and no-store, so every load is rendered afresh from the current
    // state. The static assets below get neither header.
    auto html = [](httplib::Response& res, const std::string& body) {
        res.set_header("Content-Security-Policy", CSP);
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, "text/html; charset=utf-8");
    };
    server_.Get("/", [this, html](const httplib::Request&, httplib::Response& res) {
        html(res, render_root(state()));
    });
    server_.Get("/send", [this, html](const httplib::Request& req, httplib::Response& res) {
        html(res, render_send(state(), req.get_param_value("phone"), req.get_param_value("text")));
    });
    server_.Get("/static/app.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(assets::app_js), "application/javascript; charset=utf-8");
    });
    server_.Get("/static/app.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(assets::app_css), "text/css; charset=utf-8");
    });
    // A page that takes `s` seconds (at most 60) to answer: navigation time-outs.
    server_.Get("/hang", [this](const httplib::Request& req, httplib::Response& res) {
        // s defaults to 30 and is capped at 60, so s=90 waits 60 s. A non-numeric or negative s
        // leaves the deadline already past and answers at once.
        const int s =
            std::min(60, req.has_param("s") ? std::atoi(req.get_param_value("s").c_str()) : 30);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(s);
        while (!stopping_.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.set_content("<html><body>tarde</body></html>", "text/html");
    });

    auto json_reply = [](httplib::Response& res, const Json& j) {
        res.set_content(j.dump(), "application/json");
    };
    // An empty body or unparsable JSON becomes an empty object. A bad POST to /sim/api/state
    // therefore changes nothing and just returns the current state.
    auto body_json = [](const httplib::Request& req) {
        try {
            return req.body.empty() ? Json::object() : Json::parse(req.body);
        } catch (...) {
            return Json::object();
        }
    };
    server_.Get("/sim/api/state",
                [this, json_reply](const httplib::Request&, httplib::Response& res) {
                    json_reply(res, state());
                });
    server_.Post("/sim/api/state", [this, json_reply, body_json](const httplib::Request& req,
                                                                 httplib::Response& res) {
        set_state(body_json(req));
        json_reply(res, state());
    });
    server_.Post("/sim/api/reset",
                 [this, json_reply](const httplib::Request&, httplib::Response& res) {
                     reset();
                     json_reply(res, state());
                 });
    server_.Get("/sim/api/sent",
                [this, json_reply](const httplib::Request&, httplib::Response& res) {
                    json_reply(res, sent());
                });
    server_.Get("/sim/api/events",
                [this, json_reply](const httplib::Request&, httplib::Response& res) {
                    json_reply(res, events());
                });
    server_.Post("/sim/api/sent",
                 [this, body_json](const httplib::Request& req, httplib::Response& res) {
                     std::lock_guard g(mutex_);
                     sent_.push_back(body_json(req));
                     res.set_content("{}", "application/json");
                 });
    server_.Post("/sim/api/event",
                 [this, body_json](const httplib::Request& req, httplib::Response& res) {
                     std::lock_guard g(mutex_);
                     events_.push_back(body_json(req));
                     res.set_content("{}", "application/json");
                 });
    // The Sheets CSV export, and the address it redirects to.
    auto servir_hoja = [this](const std::string& clave, bool tras_redireccion,
                              const httplib::Request& req, httplib::Response& res) {
        Json hoja;
        {
            std::lock_guard g(mutex_);
            if (!tras_redireccion) {
                // Records the path and the query in the key order of req.params, for example
                // /spreadsheets/d/abc/export?format=csv&gid=7. pop_back drops the trailing & or,
                // with no parameters, the ?. Only the first hop is logged, including requests for
                // unknown sheets.
                std::string q = req.path + "?";
                for (const auto& [k, v] : req.params)
                    q += k + "=" + v + "&";
                q.pop_back();
                sheet_requests_.push_back(q);
            }
            if (!sheets_.contains(clave)) {
                res.status = 404;
                res.set_content("<html>Not Found</html>", "text/html");
                return;
            }
            // Copied under the lock so the response is built after mutex_ is released.
            hoja = sheets_[clave];
        }
        // Sends a 307 to the second route, so key abc#7 redirects to /sheets-redirect/abc?gid=7;
        // that hop passes true and serves the stored body.
        if (hoja["redirect"].get<bool>() && !tras_redireccion) {
            res.set_redirect("/sheets-redirect/" + clave.substr(0, clave.find('#')) +
                                 "?gid=" + clave.substr(clave.find('#') + 1),
                             307);
            return;
        }
        res.status = hoja["status"].get<int>();
        res.set_content(hoja["body"].get<std::string>(),
                        hoja["content_type"].get<std::string>().c_str());
    };
    server_.Get(R"(/spreadsheets/d/([A-Za-z0-9_-]+)/export)",
                [servir_hoja](const httplib::Request& req, httplib::Response& res) {
                    // A missing or non-csv format gets an empty 400 and is neither recorded nor
                    // looked up.
                    if (req.get_param_value("format") != "csv") {
                        res.status = 400;
                        return;
                    }
                    servir_hoja(req.matches[1].str() + "#" + req.get_param_value("gid"), false, req,
                                res);
                });
    server_.Get(R"(/sheets-redirect/([A-Za-z0-9_-]+))", [servir_hoja](const httplib::Request& req,
                                                                      httplib::Response& res) {
        servir_hoja(req.matches[1].str() + "#" + req.get_param_value("gid"), true, req, res);
    });

    // The GA4 Measurement Protocol collector.
    server_.Post("/mp/collect", [this](const httplib::Request& req, httplib::Response& res) {
        // A body that is not JSON is stored as its raw string. The reply status comes from
        // ga4_status, read under the same lock, and no content is set.
        Json body;
        try {
            body = Json::parse(req.body);
        } catch (...) {
            body = req.body;
        }
        std::lock_guard g(mutex_);
        ga4_.push_back(Json{{"measurement_id", req.get_param_value("measurement_id")},
                            {"api_secret", req.get_param_value("api_secret")},
                            {"content_type", req.get_header_value("Content-Type")},
                            {"body", body}});
        res.status = state_.value("ga4_status", 204);
    });
    // Switches the state to the session screen and logs a claim event, so the next load of / shows
    // the chat list.
    server_.Post("/sim/api/claim", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(mutex_);
        state_["screen"] = "session";
        events_.push_back(Json{{"kind", "claim"}});
        res.set_content("{}", "application/json");
    });
}

} // namespace wa_sim
