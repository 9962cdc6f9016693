// URI schemes: the page bundle on penrook://app, and the host's custom
// schemes answered by their responders.

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "page_csp.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/trace.hpp"

namespace penrook::platform::gtk {
namespace {

// Answers the engine's requests for the page scheme and for the host's custom schemes.
// create_web_context registers serve_asset for the first and serve_custom for the others, and both
// build a SchemeResponse that finish_with hands to the engine. serve_asset reads the compiled-in
// bundle and attaches the policy from page_policy, which test_update_feed can widen in test
// builds. serve_custom copies the request into a SchemeRequest and passes it to the scheme's
// responder. The context must exist before the schemes can be registered on it.
std::string_view content_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".woff2", "font/woff2"},
        {".map", "application/json"},
    };
    // Matching is by suffix and case-sensitive: "app.js.map" ends in ".map", not ".js", and gets
    // application/json, while "A.PNG" falls through to the default.
    for (const auto& [extension, type] : types) {
        if (path.ends_with(extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

void finish_with(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    // g_bytes_new copies the body and the stream keeps its own reference to the copy, so response
    // may be a temporary that is gone before the engine reads.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> reply(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                          soup_status_get_phrase(static_cast<guint>(response.status)));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // The engine takes the content type apart from the header list, so it is set in both.
        // Header names ignore case, and with duplicates the last value is the one set here.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

std::string read_all(GInputStream* stream) {
    std::string body;
    if (stream == nullptr) {
        return body;
    }
    char chunk[16384];
    for (;;) {
        gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        // Zero is the end of the stream and a negative count an error; either way the caller gets
        // the bytes read so far.
        if (got <= 0) {
            return body;
        }
        body.append(chunk, static_cast<std::size_t>(got));
    }
}

// The policy the page is served with, in its header and in index.html.
std::string page_policy() {
    std::string policy(page::PAGE_CSP);
    if (std::string feed = test_update_feed(); !feed.empty()) {
        constexpr std::string_view CONNECT = "connect-src 'self'";
        if (auto at = policy.find(CONNECT); at != std::string::npos) {
            // The feed goes right behind 'self', inside the same directive: connect-src 'self'
            // becomes connect-src 'self' plus a space and the feed's origin. Without a feed the
            // policy stays equal to PAGE_CSP, which serve_asset relies on.
            policy.insert(at + CONNECT.size(), " " + feed);
        }
    }
    return policy;
}

// The page bundle, from the resource compiled into the executable.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    if (!is_page_uri(webkit_uri_scheme_request_get_uri(request))) {
        finish_with(request, {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found"});
        return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    const gint64 started = g_get_monotonic_time();
    // A path containing ".." is not looked up and gets the same 404 as a missing resource. A
    // successful lookup returns a reference that must be released.
    GBytes* bytes = path.find("..") == std::string::npos
                        ? g_resource_lookup_data(penrook_page_get_resource(), (RESOURCE_PREFIX + path).c_str(),
                                                 G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)
                        : nullptr;
    if (bytes == nullptr) {
        finish_with(request, {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found"});
        return;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (tracing()) {
        trace("served " + path + " " + std::to_string(size) + " bytes, read in " +
              std::to_string(g_get_monotonic_time() - started) + " us");
    }
    const std::string policy = page_policy();
    // The body is copied out of the resource, so bytes can be released before the response is sent
    // and index.html can be edited below.
    SchemeResponse response{200,
                            {{"Content-Type", std::string(content_type_for(path))},
                             {"Content-Security-Policy", policy},
                             {"Cache-Control", "no-cache"}},
                            std::string(data, size)};
    g_bytes_unref(bytes);
    // A browser enforces the header's policy and the document's own together, so a feed allowed
    // only in the header would still be blocked.
    if (path == "/index.html" && policy != page::PAGE_CSP) {
        // The page's own copy of the policy must allow the same.
        if (auto at = response.body.find(page::PAGE_CSP); at != std::string::npos) {
            response.body.replace(at, page::PAGE_CSP.size(), policy);
        }
    }
    finish_with(request, response);
}

// Callback for soup_message_headers_foreach; headers is the HeaderList that serve_custom passes as
// untyped data. A repeated name adds another entry.
void collect_header(const char* name, const char* value, gpointer headers) {
    static_cast<HeaderList*>(headers)->emplace_back(name, value);
}

void serve_custom(WebKitURISchemeRequest* request, gpointer data) {
    const auto& scheme = *static_cast<const CustomScheme*>(data);
    SchemeRequest incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    incoming.path = webkit_uri_scheme_request_get_path(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(headers, collect_header, &incoming.headers);
    }
    // The call hands over a reference, which GObjectPtr releases. A request without a body gives
    // null, which read_all turns into an empty string.
    GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    incoming.body = read_all(body.get());
    // The responder runs inside the engine's callback, so the request is finished before this
    // returns.
    finish_with(request, scheme.responder(incoming));
}

// The engine keeps the page's storage (local storage, the IndexedDB of
// recent files and drafts) under the user's data folder, and its caches
// under the cache folder, both named after the product rather than the
// application id, so they follow HOME and the XDG variables and outlive
// every run.
WebKitWebContext* make_web_context() {
    GCharPtr data(g_build_filename(g_get_user_data_dir(), "penrook", nullptr));
    GCharPtr cache(g_build_filename(g_get_user_cache_dir(), "penrook", nullptr));
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
    trace(std::string("website data in ") + data.get());
    // The new context keeps its own reference to the manager, so the local one may go; the caller
    // owns the returned context.
    return webkit_web_context_new_with_website_data_manager(manager.get());
}

}  // namespace

// Gives a loopback origin only in test builds with both variables set, otherwise an empty string.
// The environment is read once, on the first call, and later changes have no effect.
std::string test_update_feed() {
#ifdef PENROOK_TEST_HOOKS
    static const std::string feed = [] {
        const char* named = std::getenv("PENROOK_TEST_UPDATE_FEED");
        if (named == nullptr || std::getenv("PENROOK_AUTOMATION") == nullptr) {
            return std::string();
        }
        constexpr std::string_view LOOPBACK = "http://127.0.0.1:";
        std::string_view origin(named);
        // The min keeps substr from throwing when the value is shorter than the prefix; port is
        // then empty and the check below fails.
        std::string_view port = origin.substr(std::min(origin.size(), LOOPBACK.size()));
        // One to five digits with no leading zero, up to the end of the string: "8080" passes,
        // while "08080", "123456" and "8080/feed" do not.
        bool digits = !port.empty() && port.size() <= 5 && port.front() != '0' &&
                      port.find_first_not_of("0123456789") == std::string_view::npos;
        return origin.starts_with(LOOPBACK) && digits ? std::string(origin) : std::string();
    }();
    return feed;
#else
    return {};
#endif
}

void GtkShell::create_web_context() {
    m_web_context = make_web_context();
    webkit_web_context_set_cache_model(m_web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (m_automation) {
        allow_automation();
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context);
    // Secure keeps the page from being treated as insecure content, and CORS-enabled lets
    // cross-origin requests to the scheme be made under the CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, PAGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, PAGE_SCHEME);
    webkit_web_context_register_uri_scheme(m_web_context, PAGE_SCHEME, serve_asset, nullptr, nullptr);
    for (const auto& scheme : m_schemes) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme->name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->name.c_str());
        // The engine keeps this raw pointer as serve_custom's data, with no destroy callback, so
        // each CustomScheme must stay alive while requests can arrive.
        webkit_web_context_register_uri_scheme(m_web_context, scheme->name.c_str(), serve_custom, scheme.get(),
                                               nullptr);
    }
}

}  // namespace penrook::platform::gtk
