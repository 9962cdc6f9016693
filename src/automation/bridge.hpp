// Host state shared by the setup hook, page commands and transport threads:
// the application handle, the page's readiness, the HTTP switch, and the
// calls into the page that wait for their replies.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "mcp/http_switch.hpp"
#include "mcp/messages.hpp"

namespace penrook {

namespace platform {
class Shell;
}

inline constexpr const char* AUTOMATION_WINDOW = "main";

class Bridge final : public mcp::ToolHost {
public:
    static constexpr std::chrono::seconds READY_WAIT{60};
    static constexpr std::chrono::seconds REPLY_WAIT{180};

    Bridge(std::uint16_t port, bool stdio);
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void set_app(platform::Shell* app);
    platform::Shell* app() const;

    std::uint16_t port() const { return m_port; }
    bool stdio() const { return m_stdio; }
    std::string http_url() const;

    std::expected<void, std::string> set_http_enabled(bool enabled) override;
    HttpStatus http_status() const;

    // The page announced that it can run operations; never reset.
    void mark_ready();
    bool wait_until_ready(std::chrono::milliseconds timeout);

    // Asks the page to run an editor operation and waits for its reply.
    mcp::ToolOutcome run_in_page(const std::string& name, const mcp::Json& arguments) override;
    bool has_app() const override { return app() != nullptr; }
    // Prints the automation window's page through the application.
    std::expected<void, std::string> print_pdf(const platform::PdfPaper& paper, const std::string& file) override;
    // The page's reply to call `id`; a reply nobody waits for is dropped.
    void deliver_reply(std::uint64_t id, mcp::Json reply);
    // A page command whose text did not decode: when it was a reply whose
    // id can still be read, that call fails now instead of timing out.
    void fail_undecodable_reply(std::string_view command_text);

    // The application is going away: forget its handle, and end every call
    // waiting for the page (and every later one) with the closed-window
    // message, so nothing waits out its time limit for a page that is gone.
    void close();

    // Shorter waits, for tests of the time-outs only.
    void set_waits_for_tests(std::chrono::milliseconds ready, std::chrono::milliseconds reply);

private:
    const std::uint16_t m_port;
    const bool m_stdio;
    // Held shared while a call hands its script to the application, and
    // exclusively to take the handle away.
    mutable std::shared_mutex m_app_mutex;
    platform::Shell* m_app = nullptr;
    bool m_closed = false;
    std::mutex m_ready_mutex;
    std::condition_variable m_ready_changed;
    bool m_ready = false;
    bool m_ready_wait_ended = false;  // set by close(): nobody waits for readiness any more
    std::atomic<std::uint64_t> m_next_id{1};
    std::mutex m_pending_mutex;
    std::map<std::uint64_t, std::promise<mcp::Json>> m_pending;
    std::chrono::milliseconds m_ready_wait = READY_WAIT;
    std::chrono::milliseconds m_reply_wait = REPLY_WAIT;
    // Last: its server threads call back into this bridge until it is gone.
    HttpSwitch m_http;
};

// The decoded reply of a page call: success with value and extras (state,
// messages), or the failure's message.
mcp::ToolOutcome decode_page_reply(const mcp::Json& reply);

// The id of the `automation_reply` in command text that does not decode,
// when it can be read before the fault, and the JSON reader's reason.
struct UndecodableReply {
    std::optional<std::uint64_t> id;
    std::string reason;
};
UndecodableReply read_undecodable_reply(std::string_view command_text);

// The line the host evaluates in the page for one call.
std::string automation_script(std::uint64_t id, const std::string& name, const mcp::Json& arguments);

}  // namespace penrook
