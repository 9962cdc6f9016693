// The bridge's life end: calls waiting for the page, or arriving after the
// application has gone, end at once with the closed-window message instead
// of waiting out their time limits.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "automation/bridge.hpp"

namespace penrook {
namespace {

using namespace std::chrono_literals;

constexpr const char* WINDOW_CLOSED = "Penrook's window is closed";

TEST(BridgeClose, EndsACallWaitingForThePageToLoad) {
    Bridge bridge(0, false);
    // Long enough that only close() can end the wait within the test's limit.
    bridge.set_waits_for_tests(90s, 90s);
    auto call = std::async(std::launch::async, [&] { return bridge.run_in_page("get_state", mcp::Json::object()); });
    ASSERT_EQ(call.wait_for(200ms), std::future_status::timeout) << "the call should wait for the page";
    bridge.close();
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

}  // namespace
}  // namespace penrook
