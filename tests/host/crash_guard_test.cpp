// When a window's stopped page is reloaded and when the window gives up on
// it: each row is a series of stops, seconds after the first, and the
// verdict for each.
#include <gtest/gtest.h>

#include <vector>

#include "platform/crash_guard.hpp"

namespace penrook::platform {
namespace {

using Verdict = CrashGuard::Verdict;
constexpr Verdict reload = Verdict::reload;
constexpr Verdict give_up = Verdict::give_up;

TEST(CrashGuard, ReloadsUntilThreeStopsWithinThirtySeconds) {
    struct Case {
        const char* name;
        std::vector<double> seconds;
        std::vector<Verdict> verdicts;
    };
    const Case cases[] = {
        {"one stop", {0}, {reload}},
        {"two stops at once", {0, 0}, {reload, reload}},
        {"three stops at once", {0, 0, 0}, {reload, reload, give_up}},
        {"three stops within the window", {0, 10, 29.9}, {reload, reload, give_up}},
        {"the first stop leaves the window as the third comes", {0, 10, 30}, {reload, reload, reload}},
        {"stops spread out never give up", {0, 20, 40, 60, 80}, {reload, reload, reload, reload, reload}},
        {"a burst after a quiet spell", {0, 100, 101, 102}, {reload, reload, reload, give_up}},
        {"once given up, always", {0, 1, 2, 100, 200}, {reload, reload, give_up, give_up, give_up}},
    };
    for (const auto& c : cases) {
        CrashGuard guard;
        const auto start = CrashGuard::Clock::time_point{} + std::chrono::hours(1);
        std::vector<Verdict> got;
        for (double second : c.seconds) {
            got.push_back(guard.page_stopped(start + std::chrono::duration_cast<CrashGuard::Clock::duration>(
                                                         std::chrono::duration<double>(second))));
        }
        EXPECT_EQ(got, c.verdicts) << c.name;
    }
}

}  // namespace
}  // namespace penrook::platform
