#pragma once
// The one web view window of the web view process and the commands that act on it. Commands
// arrive on the server thread; every call into the web engine is posted to the GUI thread and
// awaited with a bound, so a stuck page never stalls the protocol.
#include "session/protocol.hpp"

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <mutex>
#include <string>

class QWebEngineView;
class QWebEngineProfile;
class QWebEnginePage;

namespace velmora::webview {

using protocol::Json;

struct HostOptions {
    std::string storage_path;
    bool visible = false;
    std::string url;
    int ready_fd = 1; // where the ready line goes
};

// A resettable event: the page-loaded signal (set on every load completion, cleared by
// navigate) and the completion of each call posted to the GUI thread. What the setter wrote
// before set() is seen by the waiter after wait() returns true.
class NavEvent {
public:
    void set();
    void clear();
    bool wait(double seconds);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

class WebviewHost : public QObject {
public:
    explicit WebviewHost(HostOptions options);
    ~WebviewHost() override;

    // Creates the window and starts loading the first address (GUI thread).
    void create_window();
    // Destroys window, page and profile in the order the engine needs (GUI thread).
    void destroy_window();

    // The dispatcher (server thread).
    Json handle_command(const Json& request);
    // Evaluates a page script with a bound in seconds (server thread).
    Json _js(const std::string& code, double timeout);

private:
    void _on_loaded();
    // Runs fn on the GUI thread and waits for it at most `seconds`; false on time-out.
    bool run_on_gui(const std::function<void()>& fn, double seconds);
    Json move_window(int x, int y, bool show_if_failed);

    HostOptions options_;
    NavEvent nav_;
    std::mutex ready_lock_;
    bool ready_sent_ = false;
    QWebEngineProfile* profile_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QPointer<QWebEngineView> window_;
};

// The page-script wrapper: evaluates `code` as a script in the isolated world and returns
// {"__velmora":1,"v":value} or {"__velmora":1,"e":error text}, so engine errors keep their text.
std::string wrap_script(const std::string& code);

} // namespace velmora::webview
