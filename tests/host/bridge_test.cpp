// The bridge's life end: calls waiting for the page, or arriving after the
// application has gone, end at once with the closed-window message instead
// of waiting out their time limits. A reply that cannot be read ends its
// call at once too, and a time-out names the wait it waited.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/bridge.hpp"
#include "platform/shell.hpp"

namespace penrook {
namespace {

using namespace std::chrono_literals;

// These tests run a real Bridge and steer which of its waits a call reaches. Without mark_ready,
// run_in_page waits for the page to load; after set_app and mark_ready it hands its script to
// SilentShell and waits for a reply. Calls that the test must act on while they wait run through
// std::async, the others on the test's own thread. set_waits_for_tests takes the loading wait
// first and the reply wait second.
constexpr const char* WINDOW_CLOSED = "Penrook's window is closed";

TEST(BridgeClose, EndsACallWaitingForThePageToLoad) {
    Bridge bridge(0, false);
    // Long enough that only close() can end the wait within the test's limit.
    bridge.set_waits_for_tests(90s, 90s);
    // std::launch::async forces a thread of its own; a deferred call would not start until get().
    // The future's destructor waits for the call, and the future is declared after the bridge, so
    // the bridge outlives the call even when an ASSERT returns early.
    auto call = std::async(std::launch::async, [&] { return bridge.run_in_page("get_state", mcp::Json::object()); });
    ASSERT_EQ(call.wait_for(200ms), std::future_status::timeout) << "the call should wait for the page";
    bridge.close();
    // Ten seconds is far below the 90 set above, so a call that is ready by now was ended by
    // close().
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    auto outcome = call.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), WINDOW_CLOSED);
}

TEST(BridgeClose, RefusesLaterCallsAndKeepsNoHandle) {
    Bridge bridge(0, false);
    bridge.mark_ready();
    bridge.close();
    bridge.set_app(nullptr);
    EXPECT_FALSE(bridge.has_app());
    auto outcome = bridge.run_in_page("get_state", mcp::Json::object());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), WINDOW_CLOSED);
}

TEST(BridgeClose, ANotReadyPageStillTimesOutWithItsOwnMessage) {
    Bridge bridge(0, false);
    bridge.set_waits_for_tests(50ms, 50ms);
    auto outcome = bridge.run_in_page("get_state", mcp::Json::object());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "Penrook's window did not finish loading");
}

// A shell with one window whose page never answers: it only keeps the
// scripts the bridge hands it.
class SilentShell final : public platform::Shell {
public:
    // Blocks until the bridge has handed over a script, and gives the first one without removing
    // it. After ten seconds with no script it gives an empty string, which fails the caller's
    // comparison instead of hanging the test.
    std::string wait_for_script() {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return !m_scripts.empty(); });
        return m_scripts.empty() ? std::string() : m_scripts.front();
    }

    void register_scheme(std::string, platform::SchemeResponder) override {}
    void register_command(std::string, platform::CommandThread, platform::CommandHandler) override {}
    void register_undecodable_handler(platform::UndecodableHandler) override {}
    int run(const std::vector<std::string>&) override { return 0; }
    std::expected<void, std::string> open_window(const platform::WindowSettings&) override { return {}; }
    bool has_window(std::string_view label) const override { return label == AUTOMATION_WINDOW; }
    void restore_window(std::string_view) override {}
    void show_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
    void set_close_handler(std::string_view, std::function<bool()>) override {}
    void close_window(std::string_view) override {}
    void emit(std::string_view, std::string_view, const platform::Json&) override {}
    // Reports success without running anything, so the bridge goes on to wait for the reply. It
    // can be called on the async thread while the test sits in wait_for_script, hence the lock.
    std::expected<void, std::string> evaluate_script(std::string_view, std::string script) override {
        {
            std::lock_guard lock(m_mutex);
            m_scripts.push_back(std::move(script));
        }
        m_changed.notify_all();
        return {};
    }
    void quit() override {}
    // Runs the task at once on the caller's thread: run() has no loop that could take up queued
    // work later.
    void dispatch(std::function<void()> task) override { task(); }
    std::expected<void, std::string> open_url(const std::string&) override { return {}; }
    void add_recent_document(const std::string&, const std::string&) override {}
    std::expected<std::optional<std::string>, std::string> open_file_dialog(
        const platform::FileDialogOptions&) override {
        return std::nullopt;
    }
    std::expected<std::optional<std::string>, std::string> save_file_dialog(
        const platform::FileDialogOptions&) override {
        return std::nullopt;
    }
    std::vector<std::string> page_origins() const override { return {}; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_scripts;
};

// What the page's serialiser writes for a state whose selection ends in the
// first half of a surrogate pair: text the host's JSON reader refuses.
std::string reply_with_half_a_character(std::uint64_t id) {
    return R"({"command":"automation_reply","args":{"id":)" + std::to_string(id) +
           R"(,"reply":{"ok":true,"value":{"selection":"\ud83d"}}}})";
}

TEST(BridgeReplies, AReplyThatCannotBeReadFailsItsCallAtOnce) {
    SilentShell shell;
    Bridge bridge(0, false);
    bridge.set_app(&shell);
    bridge.mark_ready();
    bridge.set_waits_for_tests(90s, 90s);
    auto call = std::async(std::launch::async, [&] { return bridge.run_in_page("get_state", mcp::Json::object()); });
    // A new bridge numbers its first call 1, and the reply below must carry that number. Waiting
    // for the script also makes sure the call has gone out before its reply fails.
    ASSERT_EQ(shell.wait_for_script(), R"(window.__penrookAutomation.run(1, "get_state", {}))");
    bridge.fail_undecodable_reply(reply_with_half_a_character(1));
    // Kept in a variable so that close() runs before an ASSERT can return; otherwise the future's
    // destructor could block for the 90 seconds.
    const bool ended = call.wait_for(10s) == std::future_status::ready;
    bridge.close();  // a call that still waits ends here, not after its time limit
    ASSERT_TRUE(ended) << "the call should not wait out its time limit";
    auto outcome = call.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().starts_with("The page's reply could not be read: parse error at line 1, column "))
        << outcome.error();
    EXPECT_NE(outcome.error().find("surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"), std::string::npos)
        << outcome.error();
}

TEST(BridgeReplies, ReadsTheIdOfAReplyOnlyWhenItComesBeforeTheFault) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint64_t> id;
    };
    // An id counts when the text has already named the command automation_reply and then gives a
    // non-negative id directly inside args, all before reading fails. The cut-short row breaks off
    // inside the word true, after id 12, so 12 is known; the row that decodes has no fault and
    // gives none.
    const std::vector<Case> cases = {
        {"the page's order", reply_with_half_a_character(12), 12},
        {"id after the fault", R"({"command":"automation_reply","args":{"reply":"\ud83d","id":12}})", std::nullopt},
        {"command after the fault", R"({"args":{"id":12,"reply":"\ud83d"},"command":"automation_reply"})",
         std::nullopt},
        {"another command", R"({"command":"save_document_file","args":{"id":12,"text":"\ud83d"}})", std::nullopt},
        {"an id inside the reply", R"({"command":"automation_reply","args":{"reply":{"id":12,"x":"\ud83d"}}})",
         std::nullopt},
        {"an id inside a list", R"({"command":"automation_reply","args":[{"id":12},"\ud83d"]})", std::nullopt},
        {"a negative id", R"({"command":"automation_reply","args":{"id":-1,"reply":"\ud83d"}})", std::nullopt},
        {"text that decodes", R"({"command":"automation_reply","args":{"id":12,"reply":null}})", std::nullopt},
        {"cut short", R"({"command":"automation_reply","args":{"id":12,"reply":{"ok":tr)", 12},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(read_undecodable_reply(row.text).id, row.id) << row.name;
    }
}

TEST(BridgeReplies, ATimeOutNamesTheWaitItWaited) {
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> cases = {
        {250ms, "Timed out after 0.25s waiting for get_state"},
        {1000ms, "Timed out after 1s waiting for get_state"},
        {1050ms, "Timed out after 1.05s waiting for get_state"},
    };
    for (const auto& [wait, message] : cases) {
        SilentShell shell;
        Bridge bridge(0, false);
        bridge.set_app(&shell);
        bridge.mark_ready();
        // The page is ready, so the 90 seconds for loading play no part and the second wait is the
        // one named: 1050 ms reads as 1.05s, 1000 ms as 1s without decimals.
        bridge.set_waits_for_tests(90s, wait);
        auto outcome = bridge.run_in_page("get_state", mcp::Json::object());
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), message);
        bridge.close();
    }
}

}  // namespace
}  // namespace penrook
