// Answers handed from the UI thread to waiting workers, and closing the board
// at shutdown so that no worker waits forever. A wait that never ends hangs
// the test, which the test timeout turns into a failure.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/pending_answers.hpp"
#include "platform/task_pool.hpp"

namespace penrook::platform {
namespace {

using Answer = PendingAnswers::Answer;

TEST(PendingAnswers, OnOneThread) {
    struct Case {
        const char* name;
        std::function<Answer(PendingAnswers&)> run;
        Answer expected;
    };
    const Case cases[] = {
        {"an answer given before the wait",
         [](PendingAnswers& board) {
             auto ticket = board.open();
             board.give(ticket, "/tmp/a.html");
             return board.wait(ticket);
         },
         "/tmp/a.html"},
        {"a cancelled dialog",
         [](PendingAnswers& board) {
             auto ticket = board.open();
             board.give(ticket, std::nullopt);
             return board.wait(ticket);
         },
         std::nullopt},
        {"the first answer counts",
         [](PendingAnswers& board) {
             auto ticket = board.open();
             board.give(ticket, "first");
             board.give(ticket, "second");
             return board.wait(ticket);
         },
         "first"},
        {"answers go to their own tickets",
         [](PendingAnswers& board) {
             auto first = board.open();
             auto second = board.open();
             board.give(second, "second");
             board.give(first, "first");
             return board.wait(second);
         },
         "second"},
        {"an answer given before closing",
         [](PendingAnswers& board) {
             auto ticket = board.open();
             board.give(ticket, "kept");
             board.close();
             return board.wait(ticket);
         },
         "kept"},
        {"closing before the answer",
         [](PendingAnswers& board) {
             auto ticket = board.open();
             board.close();
             board.give(ticket, "too late");
             return board.wait(ticket);
         },
         std::nullopt},
        {"a ticket opened after closing",
         [](PendingAnswers& board) {
             board.close();
             auto ticket = board.open();
             board.give(ticket, "too late");
             return board.wait(ticket);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        PendingAnswers board;
        EXPECT_EQ(c.run(board), c.expected) << c.name;
    }
}

TEST(PendingAnswers, AWaitingWorkerGetsTheAnswerFromAnotherThread) {
    PendingAnswers board;
    auto ticket = board.open();
    Answer got = "unset";
    std::thread worker([&] { got = board.wait(ticket); });
    board.give(ticket, "/home/a/notes.html");
    worker.join();
    EXPECT_EQ(got, "/home/a/notes.html");
}

TEST(PendingAnswers, ClosingEndsAWorkersWaitAsCancelled) {
    PendingAnswers board;
    auto ticket = board.open();
    Answer got = "unset";
    std::thread worker([&] { got = board.wait(ticket); });
    board.close();
    worker.join();
    EXPECT_EQ(got, std::nullopt);
}

// The shape of a shutdown with a dialog still open: the pool's destructor
// joins its workers, so it returns only if the waiting one is let go.
TEST(PendingAnswers, ClosingLetsATaskPoolWithAWaitingTaskBeDestroyed) {
    PendingAnswers board;
    Answer first = "unset";
    Answer queued = "unset";
    {
        TaskPool pool(1);
        auto ticket = board.open();
        pool.submit([&] { first = board.wait(ticket); });
        // Queued behind the first on the only thread: runs after closing.
        pool.submit([&] { queued = board.wait(board.open()); });
        board.close();
    }
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(queued, std::nullopt);
}

}  // namespace
}  // namespace penrook::platform
