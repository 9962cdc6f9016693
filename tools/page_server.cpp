// The browser edition's page server: serves a built page folder on the
// loopback interface and answers /call with the native core, as the desktop
// app's "velk-core" scheme does.
//
//   penrook_page_server --root DIR [--port N]     (N = 0, the default, picks a free port)
//
// The first line on standard output is "Listening on http://127.0.0.1:PORT/".
// SIGTERM or SIGINT stops the server and the process exits 0.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "native_core/core_scheme.hpp"
#include "page_csp.hpp"
#include "platform/scheme.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CORE_PATH = "/call";

struct Options {
    fs::path root;
    int port = 0;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    bool have_root = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc || (arg != "--root" && arg != "--port"))
            return std::nullopt;
        std::string_view value = argv[++i];
        if (arg == "--root") {
            options.root = fs::path(value);
            have_root = true;
        } else {
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (error != std::errc{} || end != value.data() + value.size() || options.port < 0 ||
                options.port > 65535) {
                return std::nullopt;
            }
        }
    }
    if (!have_root)
        return std::nullopt;
    return options;
}

std::string_view content_type_of(const fs::path& file) {
    static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
    };
    const std::string extension = file.extension().string();
    for (const auto& [ext, type] : TYPES) {
        if (extension == ext)
            return type;
    }
    return "application/octet-stream";
}

// The file under root that a decoded URL path names, or nothing when the path
// is malformed, climbs out of root (by ".." or through a link) or names no
// regular file.
std::optional<fs::path> resolve_file(const fs::path& root, std::string_view url_path) {
    if (url_path.empty() || url_path.front() != '/')
        return std::nullopt;
    fs::path relative;
    std::size_t start = 1;
    while (start <= url_path.size()) {
        std::size_t end = url_path.find('/', start);
        if (end == std::string_view::npos)
            end = url_path.size();
        std::string_view segment = url_path.substr(start, end - start);
        if (segment == "..")
            return std::nullopt;
        for (char c : segment) {
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return std::nullopt;
        }
        if (!segment.empty() && segment != ".")
            relative /= fs::path(segment);
        start = end + 1;
    }
    if (url_path.back() == '/')
        relative /= "index.html";

    std::error_code error;
    fs::path file = fs::weakly_canonical(root / relative, error);
    if (error)
        return std::nullopt;
    auto [root_end, file_end] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (root_end != root.end())
        return std::nullopt;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

std::optional<std::string> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(content).str();
}

void serve_file(const fs::path& root, const httplib::Request& request, httplib::Response& response) {
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
        response.set_content("Method Not Allowed", "text/plain; charset=utf-8");
        return;
    }
    std::optional<fs::path> file = resolve_file(root, request.path);
    std::optional<std::string> content;
    if (file)
        content = read_file(*file);
    if (!content) {
        response.status = 404;
        response.set_content("Not Found", "text/plain; charset=utf-8");
        return;
    }
    const std::string_view type = content_type_of(*file);
    response.status = 200;
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Content-Type-Options", "nosniff");
    if (type.starts_with("text/html")) {
        response.set_header("Content-Security-Policy", std::string(penrook::page::PAGE_CSP));
    }
    response.set_content(std::move(*content), std::string(type));
}

// httplib files the peer's and its own address among the request headers;
// they never came over the wire.
bool is_connection_detail(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The URL path as sent, without the query: the core matches its route on the
// exact text, so a percent-encoded variant must not pass as "/call".
std::string raw_path(const httplib::Request& request) {
    const std::string& target = request.target.empty() ? request.path : request.target;
    return target.substr(0, target.find('?'));
}

void serve_core(std::span<const std::string> trusted_origins, const httplib::Request& request,
                httplib::Response& response) {
    penrook::platform::SchemeRequest scheme_request;
    scheme_request.method = request.method;
    scheme_request.path = raw_path(request);
    for (const auto& [name, value] : request.headers) {
        if (!is_connection_detail(name))
            scheme_request.headers.emplace_back(name, value);
    }
    scheme_request.body = request.body;

    penrook::platform::SchemeResponse answer = penrook::native_core::handleCoreRequest(scheme_request, trusted_origins);
    response.status = answer.status;
    for (auto& [name, value] : answer.headers)
        response.headers.emplace(std::move(name), std::move(value));
    response.body = std::move(answer.body);
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::cerr << "usage: penrook_page_server --root DIR [--port N]\n";
        return 2;
    }
    std::error_code error;
    const fs::path root = fs::canonical(options->root, error);
    if (error || !fs::is_directory(root)) {
        std::cerr << "penrook_page_server: not a folder: " << options->root.string() << "\n";
        return 2;
    }

    // Signals are taken by one thread with sigwait, so stopping the server
    // never runs inside a signal handler; every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Synchronous core calls arrive back to back on one connection; without
    // TCP_NODELAY each answer would wait on the peer's delayed ACK.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(2);

    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0)
            port = 0;
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = 0;
    }
    if (port == 0) {
        std::cerr << "penrook_page_server: cannot listen on 127.0.0.1:" << options->port << "\n";
        return 1;
    }

    const std::vector<std::string> trusted_origins{"http://127.0.0.1:" + std::to_string(port)};
    auto handle = [&root, &trusted_origins](const httplib::Request& request, httplib::Response& response) {
        if (request.path == CORE_PATH) {
            serve_core(trusted_origins, request, response);
        } else {
            serve_file(root, request, response);
        }
    };
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Put(".*", handle);
    server.Patch(".*", handle);
    server.Delete(".*", handle);
    server.Options(".*", handle);

    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        // stop() has no effect until listening has begun; repeat until it has.
        while (!finished.load()) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    std::cout << "Listening on http://127.0.0.1:" << port << "/" << std::endl;
    const bool listened = server.listen_after_bind();
    finished.store(true);
    // Wake the stopper if the server ended by itself.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return listened ? 0 : 1;
}
