/*
 * Wraps libcurl easy handles behind get, post_form, post_json and get_stream. Each call builds a
 * fresh handle through make (get_stream builds its own), adds headers with header_list, and passes
 * the handle to perform. perform installs the body and header callbacks, restricts protocols,
 * applies TLS settings and turns the outcome into a Result. The callbacks write into a per-call
 * Transfer. Requests share only the one-time library set-up and the located CA bundle.
 */
#include "services/http_client.hpp"

#include "app/paths.hpp"
#include "app/text_util.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>

namespace velmora::http {

namespace {

// std::call_once makes the set-up run exactly once, even when several threads make their first
// request at the same time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Background requests may still run while the process ends; OpenSSL must not tear its
        // state down under them.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// Per-request state handed to both callbacks. Either the body accumulates in response, or, when
// sink is set, each piece goes to the sink and nothing is kept.
struct Transfer {
    Response response;
    const std::function<bool(const char*, std::size_t)>* sink = nullptr;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    // Returning 0 instead of the byte count makes libcurl abort the transfer. This is how a sink
    // that returns false stops a streamed download.
    if (t->sink)
        return (*t->sink)(data, len) ? len : 0;
    t->response.body.append(data, len);
    return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    std::string line(data, len);
    // A status line starts each response, including each hop of a redirect, so only the final
    // response's headers survive.
    if (line.rfind("HTTP/", 0) == 0) {
        t->response.headers.clear(); // a new response after a redirect
        return len;
    }
    // Lines without a colon, such as the blank line that ends the block, are ignored. A repeated
    // header name keeps its last value.
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        // As an example, "Content-Type:  text/html\r\n" is stored as "content-type" mapped to
        // "text/html".
        const auto b = value.find_first_not_of(" \t");
        const auto e = value.find_last_not_of(" \t\r\n");
        value = b == std::string::npos ? "" : value.substr(b, e - b + 1);
        t->response.headers[name] = value;
    }
    return len;
}

// Verified TLS against the default trust plus the shipped bundle.
void set_tls(CURL* c) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Located once per process. Without a bundle, only libcurl's default trust settings apply.
    static const std::optional<std::filesystem::path> bundle = locate_ca_bundle();
    if (bundle) {
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle->c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
}

Result perform(CURL* c, Transfer& t, curl_slist* headers) {
    // The error buffer must outlive curl_easy_perform, which it does as a local of this call.
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // NOSIGNAL stops libcurl from using signals for its timeouts, which matters when requests run
    // on background threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    // An empty string asks for every encoding libcurl supports, and libcurl then decodes the body
    // itself.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    set_tls(c);
    // On failure, the error text is libcurl's code description plus the detail buffer when it was
    // filled, and no response is returned.
    const CURLcode rc = curl_easy_perform(c);
    Result r;
    if (rc != CURLE_OK) {
        r.error = curl_easy_strerror(rc);
        if (errbuf[0])
            r.error += std::string(": ") + errbuf;
        return r;
    }
    // Status and final address are read only on success, after all redirects.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    char* eff = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff);
    if (eff)
        t.response.effective_url = eff;
    r.response = std::move(t.response);
    return r;
}

// With no headers and no extra line the list stays null, and perform then sets no header option.
SlistPtr header_list(const Headers& headers, const char* extra = nullptr) {
    curl_slist* l = nullptr;
    for (const auto& [k, v] : headers)
        l = curl_slist_append(l, (k + ": " + v).c_str());
    if (extra)
        l = curl_slist_append(l, extra);
    return SlistPtr(l);
}

CurlPtr make(const std::string& url, const Options& o) {
    global_init();
    CurlPtr c(curl_easy_init());
    if (!c)
        return c;
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    // timeout bounds the whole transfer. A zero connect_timeout leaves libcurl's own connect limit
    // in place.
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout.count()));
    if (o.connect_timeout.count() > 0)
        curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(o.connect_timeout.count()));
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 10L);
    return c;
}

// Returned whenever curl_easy_init fails.
Result no_handle() {
    return Result{std::nullopt, "no se pudo crear el cliente HTTP"};
}

} // namespace

std::string Response::header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    // A missing header and an empty header both give an empty string.
    return it == headers.end() ? std::string() : it->second;
}

Result get(const std::string& url, const Options& options) {
    auto c = make(url, options);
    if (!c)
        return no_handle();
    auto headers = header_list(options.headers);
    Transfer t;
    return perform(c.get(), t, headers.get());
}

std::string url_encode(const std::string& text) {
    return percent_encode(text, "-_.~", /*alfanumericos=*/true);
}

Result post_form(const std::string& url,
                 const std::vector<std::pair<std::string, std::string>>& fields,
                 const Options& options) {
    auto c = make(url, options);
    if (!c)
        return no_handle();
    // Each key and value is encoded and the pairs are joined with '&', as in a=1&b=2. The body
    // must live until perform returns, because libcurl does not copy POSTFIELDS data.
    std::string body;
    for (const auto& [k, v] : fields) {
        if (!body.empty())
            body += '&';
        body += url_encode(k) + "=" + url_encode(v);
    }
    auto headers = header_list(options.headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    Transfer t;
    return perform(c.get(), t, headers.get());
}

Result post_json(const std::string& url, const std::string& json_body, const Options& options) {
    auto c = make(url, options);
    if (!c)
        return no_handle();
    auto headers = header_list(options.headers, "Content-Type: application/json");
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, json_body.c_str());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(json_body.size()));
    Transfer t;
    return perform(c.get(), t, headers.get());
}

Result get_stream(const std::string& url, const std::function<bool(const char*, std::size_t)>& sink,
                  const StreamOptions& options) {
    // Builds its own handle because a stream must not have a whole-transfer timeout.
    global_init();
    CurlPtr c(curl_easy_init());
    if (!c)
        return no_handle();
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    // A wait for more data longer than read_timeout ends the transfer.
    const long secs =
        std::max<long>(1, static_cast<long>((options.read_timeout.count() + 999) / 1000));
    // With a limit of 1 byte per second, a stall lasting secs seconds aborts the transfer.
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, secs);
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 10L);
    auto headers = header_list(options.headers);
    Transfer t;
    // Stores a pointer to the caller's sink, which stays valid because the sink outlives this
    // call.
    t.sink = &sink;
    return perform(c.get(), t, headers.get());
}

} // namespace velmora::http
