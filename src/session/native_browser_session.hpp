#pragma once
// The main process's handle on one web view process: launches it, waits for its ready line,
// connects to its command server and carries out one command exchange at a time. No
// operation fails outward: each answers false, null or "loading" and writes the log.
#include "session/platform.hpp"
#include "session/protocol.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmora {

struct SessionLaunchOptions {
    // The web view program; empty means `webview_proc` beside the running executable.
    std::filesystem::path program;
    // How long to wait for the ready line; 0 means the setting WEBVIEW_READY_WAIT or 45 s.
    std::chrono::milliseconds ready_wait{0};
    std::map<std::string, std::string> extra_env;
};

class NativeBrowserSession {
public:
    using Json = protocol::Json;

    explicit NativeBrowserSession(std::filesystem::path storage_path,
                                  SessionLaunchOptions options = {});
    virtual ~NativeBrowserSession();
    NativeBrowserSession(const NativeBrowserSession&) = delete;
    NativeBrowserSession& operator=(const NativeBrowserSession&) = delete;

    static uint16_t _find_free_port();

    // Launch, ready wait, connect, ping. The outcome is read from is_open().
    void _start_webview_thread(const std::string& url, bool visible = false);
    bool is_open();

    // One exchange under the session's lock; never fails outward.
    Json _send_cmd(const Json& request, std::optional<std::chrono::milliseconds> wait = {});

    // The two page operations are virtual so that a test can stand in for the page.
    virtual bool navigate(const std::string& url, double timeout = 20);
    // The script's value, or null (not open, failed, timed out, or null value).
    virtual Json js(const std::string& code, double timeout = 15);
    // Base64 PNG of the QR code, or nullopt.
    std::optional<std::string> get_qr();
    void show();
    void hide();
    void reveal();
    void conceal();
    void set_clipboard(const std::string& text);
    void press_return();
    void cmd_paste();
    bool paste_image(const std::string& image_path, const std::string& caption = "");
    // "session", "qr" or "loading".
    std::string check_session_state();
    bool has_session();
    bool intentar_usar_aqui();
    // May be called any number of times.
    void close();

    int child_pid() const;
    const std::filesystem::path& storage_path() const { return storage_path_; }

private:
    void simple_command(const char* cmd, const Json& extra = Json::object());
    void start_drain();
    void stop_drain();
    bool child_exited();

    std::filesystem::path storage_path_;
    SessionLaunchOptions options_;
    std::string token_;

    mutable std::mutex proc_mutex_; // guards proc_
    std::unique_ptr<platform::ChildProcess> proc_;

    std::mutex lock_; // the exchange lock: held for the whole of each exchange
    platform::Fd conn_;
    protocol::LineBuffer recv_buf_;
    // Replies still owed for requests whose caller gave up waiting; the next exchange reads
    // and drops them first, so every reply stays paired with its request.
    std::size_t stale_replies_ = 0;

    std::atomic<bool> is_open_{false};
    std::atomic<bool> drain_stop_{false};
    std::thread drain_thread_;
};

} // namespace velmora
