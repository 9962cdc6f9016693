#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "lib/utf8.hpp"
#include "mcp/elastic_threads.hpp"
#include "mcp/messages.hpp"
#include "mcp/transports.hpp"

namespace penrook::mcp {
namespace {

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

struct Output {
    std::FILE* file;
    std::mutex lock;
};

void answer_line(const std::shared_ptr<Output>& output, const MessageHandler& handler, std::string line) {
    auto message = parse_message(line);
    std::optional<Json> response = message ? handler(*message) : parse_error(message.error());
    if (!response) {
        return;
    }
    std::string text = to_compact_json(*response);
    text += '\n';
    std::lock_guard lock(output->lock);
    std::fwrite(text.data(), 1, text.size(), output->file);
    std::fflush(output->file);
}

}  // namespace

void serve_stdio(int in_fd, std::FILE* out, const MessageHandler& handler) {
    // Line threads may outlive this call; they share the output and the
    // handler by ownership.
    auto output = std::make_shared<Output>(out);
    auto shared_handler = std::make_shared<MessageHandler>(handler);
    ElasticThreads threads;
    std::string pending;
    std::size_t scanned = 0;  // no line feed before this offset of pending
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(in_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;  // end of input or a read error; an unfinished last line is dropped
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', std::max(start, scanned))) != std::string::npos;
             start = end + 1) {
            std::string line = pending.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!is_valid_utf8(line)) {
                return;
            }
            if (is_blank(line)) {
                continue;
            }
            auto task = [output, shared_handler, line = std::move(line)]() mutable {
                answer_line(output, *shared_handler, std::move(line));
            };
            auto shared_task = std::make_shared<decltype(task)>(std::move(task));
            if (!threads.run([shared_task] { (*shared_task)(); })) {
                // No thread to be had: answer the line here rather than lose it.
                (*shared_task)();
            }
        }
        pending.erase(0, start);
        scanned = pending.size();
    }
}

std::FILE* claim_protocol_output() {
    std::fflush(stdout);
    int protocol = ::dup(STDOUT_FILENO);
    if (protocol < 0) {
        return stdout;
    }
    std::FILE* out = ::fdopen(protocol, "w");
    if (out == nullptr) {
        ::close(protocol);
        return stdout;
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return out;
}

void run_stdio_server(MessageHandler handler, std::FILE* out) {
    serve_stdio(STDIN_FILENO, out, handler);
    std::fflush(out);
    // Ends the process at once: the window and any calls still in flight go
    // with it, as the client closed its end.
    std::_Exit(0);
}

}  // namespace penrook::mcp
