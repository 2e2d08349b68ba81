#pragma once
// The one HTTP client of the application (libcurl). TLS is always verified, against the
// default trust plus the CA bundle shipped with the application. Failures come back as values
// with a readable text; nothing here logs, so no address with a secret reaches the log.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
    std::string effective_url;                  // after redirects
    std::string header(const std::string& lower_name) const;
};

struct Result {
    std::optional<Response> response; // present when an answer arrived (any status)
    std::string error;                // the failure's text otherwise
    bool ok() const { return response.has_value(); }
};

struct Options {
    std::chrono::milliseconds timeout{30000}; // whole transfer
    std::chrono::milliseconds connect_timeout{0};
    bool follow_redirects = false;
    Headers headers;
};

Result get(const std::string& url, const Options& options = {});
Result post_form(const std::string& url,
                 const std::vector<std::pair<std::string, std::string>>& fields,
                 const Options& options = {});
Result post_json(const std::string& url, const std::string& json_body, const Options& options = {});

// Streamed GET: `sink` receives the body piece by piece and may return false to stop.
// `read_timeout` bounds every wait for more data (not the whole download).
struct StreamOptions {
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds read_timeout{30000};
    bool follow_redirects = true;
    Headers headers;
};
Result get_stream(const std::string& url, const std::function<bool(const char*, std::size_t)>& sink,
                  const StreamOptions& options = {});

// Percent-encoding for query values and form fields (RFC 3986 unreserved left as is).
std::string url_encode(const std::string& text);

} // namespace velmora::http
