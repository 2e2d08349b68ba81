#pragma once
// A local stand-in for WhatsApp Web (and, later, the other outside services) that serves the
// page contract the application relies on. A control API under /sim/api switches variants
// and reports what was sent.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace wa_sim {

using Json = nlohmann::ordered_json;

class WaSim {
public:
    WaSim();
    ~WaSim();
    WaSim(const WaSim&) = delete;
    WaSim& operator=(const WaSim&) = delete;

    // Listens on 127.0.0.1 (port 0 = any free port) on a background thread; returns the port
    // or 0 on failure.
    uint16_t start(uint16_t port = 0);
    void stop();
    // Blocks until the server has been stopped (by stop() from another thread or a signal).
    void wait();
    uint16_t port() const { return port_; }
    std::string base_url() const;

    // Variants (merged into the current state) and what the pages reported.
    void set_state(const Json& patch);
    Json state() const;
    Json sent() const;
    Json events() const;
    // What the GA4 collector received: {measurement_id, api_secret, body}.
    Json ga4() const;
    // Export addresses (path and query) the Sheets endpoint was asked for.
    std::vector<std::string> sheet_requests() const;
    void reset();
    // A Sheets document served at /spreadsheets/d/{id}/export?format=csv[&gid=]: its body,
    // status (200), content type and whether it first redirects (as the real export does).
    void set_sheet(const std::string& id, const std::string& gid, const std::string& body,
                   int status = 200, const std::string& content_type = "text/csv; charset=utf-8",
                   bool redirect = false);

    static Json default_state();
    httplib::Server& server() { return server_; }

private:
    void routes();
    std::string render_root(const Json& st) const;
    std::string render_send(const Json& st, const std::string& phone,
                            const std::string& text) const;

    httplib::Server server_;
    std::thread thread_;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    Json state_;
    Json sent_ = Json::array();
    Json events_ = Json::array();
    Json ga4_ = Json::array();
    Json sheets_ = Json::object();
    std::vector<std::string> sheet_requests_;
    std::atomic<bool> stopping_{false};
};

} // namespace wa_sim
