/*
 * Runs the single web engine window of the web view process and answers protocol commands against
 * it. `handle_command` runs on the server thread and hands each engine call to the GUI thread with
 * a queued `invokeMethod`. It then blocks on a `NavEvent` with a bound in seconds. Each posted
 * call keeps its result in a `shared_ptr` box, so a GUI callback that runs after the caller gave
 * up still writes into live memory. Each page load sets the shared `nav_` event. The first load
 * also writes READY once to `ready_fd`. Script results come back as a `{"__velmora":1,...}`
 * envelope that `_js` turns into an ok or error reply.
 */
#include "webview_proc/webview_host.hpp"

#include "webview_scripts.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace velmora::webview {

// The flag is written under the mutex and the notify happens after the lock is released. A waiter
// that checks `set_` before sleeping cannot miss the change.
void NavEvent::set() {
    {
        std::lock_guard g(m_);
        set_ = true;
    }
    cv_.notify_all();
}

// This only lowers the flag and wakes no one. Until it is called, every later `wait` returns true
// at once.
void NavEvent::clear() {
    std::lock_guard g(m_);
    set_ = false;
}

// `wait_for` with a predicate returns the predicate's value, so spurious wakeups are absorbed.
// Passing 0.5 waits at most half a second and returns false if `set_` is still false.
bool NavEvent::wait(double seconds) {
    std::unique_lock g(m_);
    return cv_.wait_for(g, std::chrono::duration<double>(seconds), [this] { return set_; });
}

std::string wrap_script(const std::string& code) {
    // Indirect eval runs the text as a global script (its completion value is the result),
    // inside the isolated world, where the page's Content-Security-Policy does not apply.
    const std::string literal = Json(code).dump(-1, ' ', true, Json::error_handler_t::replace);
    return "(function(){try{var __v=(0,eval)(" + literal +
           ");return {\"__velmora\":1,\"v\":(__v===undefined?null:__v)};}catch(__e){var __m="
           "String((__e&&__e.message)?((__e.name?__e.name+': ':'')+__e.message):__e);"
           "return {\"__velmora\":1,\"e\":(__m||'Error')};}})()";
}

namespace {

// `QJsonDocument` serialises only arrays and objects, so the value goes into a one-element array
// and element 0 is read back. This lets a bare scalar or null convert too. A parse failure throws
// and is caught by the caller in `_js`.
Json variant_to_json(const QVariant& v) {
    const QJsonArray arr{QJsonValue::fromVariant(v)};
    const QByteArray text = QJsonDocument(arr).toJson(QJsonDocument::Compact);
    return Json::parse(text.toStdString()).at(0);
}

// Removes the engine's own product token so the page sees an ordinary Chromium browser.
QString plain_user_agent(QString ua) {
    // The static regex is compiled once and removes the token up to the next space, for example "
    // QtWebEngine/6.x".
    static const QRegularExpression token(QStringLiteral(" QtWebEngine/[^ ]+"));
    return ua.remove(token);
}

} // namespace

WebviewHost::WebviewHost(HostOptions options) : options_(std::move(options)) {}

WebviewHost::~WebviewHost() {
    destroy_window();
}

// Must run on the GUI thread. With a storage folder, a named profile keeps data there, with a
// "cache" subfolder and cookies forced to persist. Without one, the profile is off the record.
void WebviewHost::create_window() {
    const QString storage = QString::fromStdString(options_.storage_path);
    if (!storage.isEmpty()) {
        QDir().mkpath(storage);
        profile_ = new QWebEngineProfile(QStringLiteral("velmora"), this);
        profile_->setPersistentStoragePath(storage);
        profile_->setCachePath(QDir(storage).filePath(QStringLiteral("cache")));
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    } else {
        profile_ = new QWebEngineProfile(this); // off the record when no folder was given
    }
    // The agent is set on the profile before the page exists, so the first request already carries
    // it.
    profile_->setHttpUserAgent(plain_user_agent(profile_->httpUserAgent()));

    // The view has no parent and is owned through `window_`. The page is a child of the view, so
    // deleting the view deletes the page.
    auto* view = new QWebEngineView();
    page_ = new QWebEnginePage(profile_, view);
    view->setPage(page_);
    view->setWindowTitle(QString::fromUtf8("Velmora — WhatsApp Web"));
    view->resize(1280, 800);
    if (!options_.visible)
        view->move(-32000, -32000);
    // Every load completion counts, successful or not, because the bool is ignored. With `this` as
    // context, the slot runs on this object's thread.
    QObject::connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { _on_loaded(); });
    window_ = view;
    view->show();
    // The load starts only after the signal is connected, so the first `loadFinished` cannot be
    // missed.
    page_->load(QUrl(QString::fromStdString(options_.url)));
}

// Safe to call twice: the second call finds `window_` and `profile_` already null.
void WebviewHost::destroy_window() {
    if (window_) {
        // The page must go before its profile.
        delete window_.data();
        // The page died with its parent view; clearing the pointer makes `_js` and navigate see
        // that no page is left.
        page_ = nullptr;
    }
    if (profile_) {
        delete profile_;
        profile_ = nullptr;
    }
}

// `nav_` is set before the READY check so a waiting navigate wakes even after READY was sent. The
// mutex keeps READY to one write per host: 6 bytes, since `sizeof line - 1` drops the terminator.
void WebviewHost::_on_loaded() {
    nav_.set();
    std::lock_guard g(ready_lock_);
    if (!ready_sent_) {
        ready_sent_ = true;
        const char line[] = "READY\n";
        [[maybe_unused]] const auto n = ::write(options_.ready_fd, line, sizeof line - 1);
    }
}

// The caller's thread blocks here. On time-out `fn` may still run later, and the shared box keeps
// `listo` and `error` valid for it. An exception from `fn` is captured on the GUI thread and
// rethrown on the caller's thread.
bool WebviewHost::run_on_gui(const std::function<void()>& fn, double seconds) {
    struct Caja {
        NavEvent listo;
        std::exception_ptr error;
    };
    auto caja = std::make_shared<Caja>();
    QMetaObject::invokeMethod(
        this,
        [fn, caja] {
            try {
                fn();
            } catch (...) {
                caja->error = std::current_exception();
            }
            caja->listo.set();
        },
        Qt::QueuedConnection);
    if (!caja->listo.wait(seconds))
        return false;
    if (caja->error)
        std::rethrow_exception(caja->error);
    return true;
}

// The reply is ok whether or not the GUI call finished within 5 seconds. An exception from the
// lambda, such as a missing window, leaves this method through `run_on_gui`'s rethrow.
Json WebviewHost::move_window(int x, int y, bool show_if_failed) {
    run_on_gui(
        [this, x, y, show_if_failed] {
            if (!window_)
                throw std::runtime_error("no hay ventana");
            window_->move(x, y);
            // When the window system did not place the window at (x, y), the show command falls
            // back to showing it.
            if (window_->pos() != QPoint(x, y) && show_if_failed)
                window_->show();
        },
        5);
    return protocol::ok_reply();
}

// The box is shared with the GUI lambda and the engine callback, so a reply arriving after the
// time-out still finds it alive. `finish` stores result and error before setting `listo`, so the
// waiter reads both once `wait` returns true. `ApplicationWorld` runs the wrapper apart from the
// page's own scripts.
Json WebviewHost::_js(const std::string& code, double timeout) {
    struct Box {
        NavEvent listo;
        Json result;
        std::string error;
    };
    auto box = std::make_shared<Box>();
    const QString wrapped = QString::fromStdString(wrap_script(code));
    QMetaObject::invokeMethod(
        this,
        [this, wrapped, box] {
            auto finish = [box](Json result, std::string error) {
                box->result = std::move(result);
                box->error = std::move(error);
                box->listo.set();
            };
            if (!page_) {
                finish(nullptr, "no hay ventana de web view");
                return;
            }
            page_->runJavaScript(
                wrapped, QWebEngineScript::ApplicationWorld, [finish](const QVariant& value) {
                    try {
                        const Json env = variant_to_json(value);
                        if (env.is_object() && env.contains("__velmora")) {
                            if (env.contains("e"))
                                finish(nullptr, env["e"].is_string() ? env["e"].get<std::string>()
                                                                     : "Error");
                            else
                                finish(env.value("v", Json()), {});
                        } else {
                            // The wrapper itself did not run to the end.
                            finish(nullptr, "la evaluación del script falló");
                        }
                    } catch (const std::exception& e) {
                        // Conversion or parse failures become the error text, so the waiter is
                        // always released.
                        finish(nullptr, e.what());
                    }
                });
        },
        Qt::QueuedConnection);
    // After a time-out the callback may still fill the box later, but this call has already
    // answered.
    if (!box->listo.wait(timeout))
        return protocol::error_reply("JS timeout");
    // Error is decided by non-empty text; the wrapper never reports an empty message because it
    // falls back to 'Error'.
    if (!box->error.empty())
        return protocol::error_reply(box->error);
    return protocol::ok_result(box->result);
}

// A missing or non-string "cmd" becomes the empty string and ends in the unknown-command reply.
Json WebviewHost::handle_command(const Json& request) {
    const auto it = request.find("cmd");
    const std::string cmd = it != request.end() && it->is_string() ? it->get<std::string>() : "";
    if (cmd == "ping")
        return protocol::ok_reply();
    if (cmd == "navigate") {
        const std::string url = protocol::required_text(request, "url");
        const double timeout =
            protocol::timeout_seconds(request, protocol::NAVIGATE_DEFAULT_TIMEOUT);
        // The event is lowered before the load is posted, so a set left by an earlier load cannot
        // satisfy this wait. If there is no page, nothing loads and the wait times out.
        nav_.clear();
        const QUrl qurl(QString::fromStdString(url));
        QMetaObject::invokeMethod(
            this,
            [this, qurl] {
                if (page_)
                    page_->load(qurl);
            },
            Qt::QueuedConnection);
        if (!nav_.wait(timeout))
            return protocol::error_reply("navigation timeout");
        return protocol::ok_reply();
    }
    if (cmd == "js") {
        const std::string code = protocol::required_text(request, "code");
        const double timeout = protocol::timeout_seconds(request, protocol::JS_DEFAULT_TIMEOUT);
        return _js(code, timeout);
    }
    // Show puts the window at (80, 80) and falls back to `show()`. Hide sends it back to (-32000,
    // -32000).
    if (cmd == "show" || cmd == "reveal")
        return move_window(80, 80, true);
    if (cmd == "hide" || cmd == "conceal")
        return move_window(-32000, -32000, false);
    // These commands are accepted and answered ok without acting.
    if (cmd == "set_clipboard" || cmd == "press_return" || cmd == "cmd_paste")
        return protocol::ok_reply();
    if (cmd == "get_qr") {
        // Any failure of the capture script, such as a time-out or a thrown error, is answered as
        // ok with a null result rather than an error.
        const Json r = _js(std::string(scripts::qr_capture_js), protocol::QR_SCRIPT_LIMIT);
        if (r.value("ok", false) != true)
            return protocol::ok_result(nullptr);
        return protocol::ok_result(r.value("result", Json()));
    }
    if (cmd == "paste_image")
        return protocol::error_reply("paste_image deshabilitado temporalmente");
    if (cmd == "close") {
        // The reply is ok whether or not destruction finished within 10 seconds.
        run_on_gui([this] { destroy_window(); }, 10);
        return protocol::ok_reply();
    }
    return protocol::error_reply("Comando desconocido: " + cmd);
}

} // namespace velmora::webview
