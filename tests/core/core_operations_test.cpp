// The operations of the native core, called as the page calls them: one
// table of arguments and the answer or message each must produce.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/native/core_operations.hpp"
#include "core/wire/core_packet.hpp"
#include "tests/core/core_packet_builder.hpp"

namespace penrook::core {
namespace {

// One row of the table. The value is compared only when succeeds is true and the message only when
// it is false; the helpers below fill the unused one with 0.0 or an empty string.
struct OperationCase {
    std::string name;
    std::string op;
    std::vector<double> args;
    std::vector<std::string> buffers;
    bool succeeds;
    double value;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// OperationCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const OperationCase& row, std::ostream* out) {
    *out << row.name;
}

OperationCase answers(std::string name, std::string op, std::vector<double> args, double value) {
    return {std::move(name), std::move(op), std::move(args), {}, true, value, {}};
}

// The buffers come last, after the message, so that rows without any can leave them out. An empty
// list and a list holding one empty string are different cases: the second still counts as a
// buffer.
OperationCase fails(std::string name, std::string op, std::vector<double> args, std::string message,
                    std::vector<std::string> buffers = {}) {
    return {std::move(name), std::move(op), std::move(args), std::move(buffers), false, 0.0, std::move(message)};
}

// A page_scan buffer: (top, height, break flag) per unit, little-endian floats.
std::string units_buffer(std::span<const double> values) {
    std::string bytes;
    for (const double value : values) {
        // Shifting the bit pattern puts the lowest byte first whatever the byte order of the
        // machine running the test. For example 1.0 has the bits 0x3FF0000000000000 and becomes
        // six zero bytes, then F0, then 3F.
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < 8; ++i)
            bytes.push_back(static_cast<char>(bits >> (8 * i)));
    }
    return bytes;
}

// Flattens the triples in order and leaves the encoding to the overload above, so each unit takes
// 3 * 8 = 24 bytes.
std::string units_buffer(std::initializer_list<std::array<double, 3>> units) {
    std::vector<double> values;
    for (const auto& unit : units)
        values.insert(values.end(), unit.begin(), unit.end());
    return units_buffer(values);
}

// The index is that of the first unit that has to move, counted from 0. When no unit moves it
// equals the number of units, so an empty list expects 0.
OperationCase scans(std::string name, std::vector<double> args, std::initializer_list<std::array<double, 3>> units,
                    double index) {
    return {std::move(name), "page_scan", std::move(args), {units_buffer(units)}, true, index, {}};
}

constexpr double PITCH = 1147;  // an A4 page of 1123 px plus the 24 px gap
// Smaller than PITCH, so each page ends with a stretch where nothing may start: a block at PITCH +
// 1000 is sent on to 2 * PITCH.
constexpr double CONTENT = 1000;
// Finite, but close enough to the largest double that multiplying it by 3, or by the 96 / 25.4 of
// the millimetre conversion, gives infinity. The inputs thus pass as finite and only the result
// fails.
constexpr double BIG = 1.7e308;

// Each row's name becomes part of a test name, so it must be unique and made of letters and
// digits. Expected values are compared exactly. Millimetres are rounded to whole pixels: 210 * 96
// / 25.4 is about 793.7 and gives 794, and -10 gives about -37.8 and so -38.
std::vector<OperationCase> operation_cases() {
    // Expected for too few arguments, too many, and a buffer given to an operation that takes
    // none, even an empty one.
    const std::string count = "Wrong argument or buffer count";
    // Takes precedence over a choice out of range: view_columns with arrangement 3 and page width
    // 0 expects this message, while the same arrangement with width 400 expects the one about
    // argument 1. Argument numbers in messages count from 0.
    const std::string positive = "Geometry dimensions must be positive";
    const std::string non_finite = "Non-finite native core result";
    // Limits are tested on both sides. A block at 900 of height 100 ends exactly at 1000 and stays
    // (-1), while height 200 ends at 1100 and moves to PITCH. In the views pages lie 24 px apart:
    // two columns of 400 need 824, page 5 of two columns sits in column 1 at x = 424 and in row 2
    // at y = 2 * 624 = 1248, and the point (430, 630) falls in column 1 of row 1, which is page 1
    // * 2 + 1 = 3.
    return {
        answers("MmA4Width", "mm_to_px", {210}, 794),
        answers("MmA4Height", "mm_to_px", {297}, 1123),
        answers("MmInch", "mm_to_px", {25.4}, 96),
        answers("MmHalfInch", "mm_to_px", {12.7}, 48),
        answers("MmZero", "mm_to_px", {0}, 0),
        answers("MmNegative", "mm_to_px", {-10}, -38),
        fails("MmOverflows", "mm_to_px", {BIG}, non_finite),
        fails("MmNoArgument", "mm_to_px", {}, count),
        fails("MmTwoArguments", "mm_to_px", {1, 2}, count),
        fails("MmWithBuffer", "mm_to_px", {1}, count, {"ab"}),
        fails("MmWithEmptyBuffer", "mm_to_px", {1}, count, {""}),

        answers("TargetAfterBreak", "page_target", {PITCH + 10, 20, PITCH, CONTENT, 2}, 3 * PITCH),
        answers("TargetAlreadyPastBreak", "page_target", {4 * PITCH + 5, 20, PITCH, CONTENT, 0}, 4 * PITCH),
        answers("TargetTallBlockNearTopStays", "page_target", {PITCH + 0.4, 1200, PITCH, CONTENT, -1}, -1),
        answers("TargetTallBlockBelowTopMoves", "page_target", {PITCH + 0.6, 1200, PITCH, CONTENT, -1}, 2 * PITCH),
        answers("TargetInGap", "page_target", {PITCH + CONTENT, 10, PITCH, CONTENT, -1}, 2 * PITCH),
        answers("TargetFits", "page_target", {100, 50, PITCH, CONTENT, -1}, -1),
        answers("TargetOverflows", "page_target", {900, 200, PITCH, CONTENT, -1}, PITCH),
        answers("TargetEndsAtContentBottom", "page_target", {900, 100, PITCH, CONTENT, -1}, -1),
        fails("TargetZeroPitch", "page_target", {0, 10, 0, CONTENT, -1}, positive),
        fails("TargetNegativePitch", "page_target", {0, 10, -5, CONTENT, -1}, positive),
        fails("TargetFourArguments", "page_target", {0, 10, PITCH, CONTENT}, count),

        answers("CountEmpty", "page_count", {0, PITCH, -1}, 1),
        answers("CountNegativeBottom", "page_count", {-50, PITCH, -1}, 1),
        answers("CountOnBoundary", "page_count", {2 * PITCH, PITCH, -1}, 2),
        answers("CountPastBoundary", "page_count", {2 * PITCH + 1, PITCH, -1}, 3),
        answers("CountFinalBreak", "page_count", {1500, PITCH, 1}, 3),
        answers("CountBreakBeforeContentEnd", "page_count", {5 * PITCH, PITCH, 1}, 5),
        fails("CountZeroPitch", "page_count", {10, 0, -1}, positive),

        answers("AtSecondPage", "page_at", {2000, PITCH, 5}, 1),
        answers("AtAboveFirst", "page_at", {-10, PITCH, 5}, 0),
        answers("AtBelowLast", "page_at", {99999, PITCH, 5}, 4),
        fails("AtZeroPages", "page_at", {10, PITCH, 0}, positive),
        fails("AtZeroPitchBeforePages", "page_at", {10, 0, 0}, positive),

        answers("ColumnsVertical", "view_columns", {5, 0, 1000, 400}, 1),
        answers("ColumnsHorizontal", "view_columns", {5, 1, 1000, 400}, 5),
        answers("ColumnsGrid", "view_columns", {5, 2, 1000, 400}, 2),
        answers("ColumnsGridNarrow", "view_columns", {5, 2, 100, 400}, 1),
        answers("ColumnsGridOnePage", "view_columns", {1, 2, 5000, 400}, 1),
        answers("ColumnsGridExactFit", "view_columns", {5, 2, 824, 400}, 2),
        fails("ColumnsArrangementThree", "view_columns", {5, 3, 1000, 400}, "Argument 1 out of range"),
        fails("ColumnsArrangementFraction", "view_columns", {5, 1.5, 1000, 400}, "Argument 1 out of range"),
        fails("ColumnsArrangementNegative", "view_columns", {5, -1, 1000, 400}, "Argument 1 out of range"),
        fails("ColumnsZeroWidth", "view_columns", {5, 0, 1000, 0}, positive),
        fails("ColumnsPositiveBeforeChoice", "view_columns", {5, 3, 1000, 0}, positive),
        fails("ColumnsZeroPages", "view_columns", {0, 0, 1000, 400}, positive),

        answers("XFifthPage", "view_x", {5, 2, 400}, 424),
        answers("XFirstPage", "view_x", {0, 2, 400}, 0),
        answers("XKeepsDividendSign", "view_x", {-1, 2, 400}, -424),
        fails("XZeroColumns", "view_x", {5, 0, 400}, positive),
        fails("XOverflows", "view_x", {3, 4, BIG}, non_finite),
        answers("YFifthPage", "view_y", {5, 2, 600}, 1248),
        answers("YFirstRow", "view_y", {1, 2, 600}, 0),
        fails("YZeroHeight", "view_y", {5, 2, 0}, positive),

        answers("PageAtOrigin", "view_page_at", {0, 0, 2, 400, 600, 5}, 0),
        answers("PageAtSecondRow", "view_page_at", {430, 630, 2, 400, 600, 5}, 3),
        answers("PageAtGapBelongsBefore", "view_page_at", {410, 0, 2, 400, 600, 5}, 0),
        answers("PageAtBeyondRightEdge", "view_page_at", {5000, 0, 2, 400, 600, 5}, 1),
        answers("PageAtLeftOfView", "view_page_at", {-5, -5, 2, 400, 600, 5}, 0),
        answers("PageAtBelowLast", "view_page_at", {0, 100000, 2, 400, 600, 5}, 4),
        fails("PageAtZeroPages", "view_page_at", {0, 0, 2, 400, 600, 0}, positive),
        fails("PageAtFiveArguments", "view_page_at", {0, 0, 2, 400, 600}, count),

        answers("BudgetOneStepAnyBytes", "history_over_budget", {1, 1e12}, 0),
        answers("BudgetTooManySteps", "history_over_budget", {201, 0}, 1),
        answers("BudgetMostSteps", "history_over_budget", {200, 0}, 0),
        answers("BudgetTooManyBytes", "history_over_budget", {2, 134217729}, 1),
        answers("BudgetMostBytes", "history_over_budget", {2, 134217728}, 0),
        fails("BudgetOneArgument", "history_over_budget", {2}, count),

        answers("CoalesceWithinWindow", "can_coalesce", {1, 0, 1, 1499}, 1),
        answers("CoalesceWindowEnded", "can_coalesce", {1, 0, 1, 1500}, 0),
        answers("CoalesceOtherKind", "can_coalesce", {0, 0, 1, 0}, 0),
        answers("CoalesceSavedStep", "can_coalesce", {1, 1, 1, 0}, 0),
        answers("CoalesceNotAtEnd", "can_coalesce", {1, 0, 0, 0}, 0),
        fails("CoalesceFirstArgumentTwo", "can_coalesce", {2, 0, 1, 0}, "Argument 0 out of range"),
        fails("CoalesceSecondArgumentHalf", "can_coalesce", {1, 0.5, 1, 0}, "Argument 1 out of range"),
        fails("CoalesceThirdArgumentNegative", "can_coalesce", {1, 0, -1, 0}, "Argument 2 out of range"),
        fails("CoalesceFirstOfTwoBadChoices", "can_coalesce", {1, 3, 3, 0}, "Argument 1 out of range"),

        scans("ScanNothingMoves", {PITCH, CONTENT, -1}, {{0, 100, 0}, {110, 100, 0}}, 2),
        scans("ScanNoUnits", {PITCH, CONTENT, -1}, {}, 0),
        scans("ScanSecondCrossesTheBottom", {PITCH, CONTENT, -1}, {{0, 900, 0}, {910, 200, 0}, {0, 1, 0}}, 1),
        scans("ScanStartsInTheGap", {PITCH, CONTENT, -1}, {{1000, 10, 0}}, 0),
        scans("ScanTallUnitAtAPageTopStays", {PITCH, CONTENT, -1}, {{PITCH, 3000, 0}}, 1),
        scans("ScanAfterABreakInTheBuffer", {PITCH, CONTENT, -1}, {{0, 10, 1}, {20, 10, 0}}, 1),
        scans("ScanBreakOnALaterPageAlreadyPassed", {PITCH, CONTENT, -1}, {{PITCH, 0, 1}, {3 * PITCH, 10, 0}}, 2),
        scans("ScanBreakPageArgumentAppliesToTheFirst", {PITCH, CONTENT, 0}, {{20, 10, 0}}, 0),
        scans("ScanBreakPageEndsAfterOneUnit", {PITCH, CONTENT, 0}, {{PITCH, 10, 0}, {PITCH + 20, 10, 0}}, 2),
        fails("ScanNoBuffer", "page_scan", {PITCH, CONTENT, -1}, count),
        fails("ScanTwoBuffers", "page_scan", {PITCH, CONTENT, -1}, count, {"", ""}),
        fails("ScanZeroPitch", "page_scan", {0, CONTENT, -1}, positive, {""}),
        fails("ScanPartOfAUnit", "page_scan", {PITCH, CONTENT, -1}, "Invalid unit buffer",
              {units_buffer({{0, 1, 0}}).substr(0, 16)}),
        fails("ScanNotANumber", "page_scan", {PITCH, CONTENT, -1}, "Arguments must be finite numbers",
              {units_buffer({{0, std::numeric_limits<double>::quiet_NaN(), 0}})}),
    };
}

class CoreOperations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(CoreOperations, AnswerOrFail) {
    const OperationCase& row = GetParam();
    // Goes through the packet form rather than calling the operation directly, so reading the
    // arguments and buffers is tested along with the arithmetic.
    const auto answer = runCorePacket(testing::call_packet(row.op, row.args, row.buffers));
    if (row.succeeds) {
        // An assertion that stops the test, since the next line dereferences the answer. The
        // streamed text is evaluated only on failure, so error() is not called on a result that
        // holds a value.
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(testing::answer_value(*answer), row.value);
    } else {
        // The reverse of the branch above: only an unexpected success evaluates the streamed
        // answer, and stopping there keeps error() from being called on a value.
        ASSERT_FALSE(answer.has_value()) << "answered " << testing::answer_value(*answer);
        EXPECT_EQ(answer.error(), row.message);
    }
}

// ValuesIn copies the rows, so the temporary vector may go away. The lambda names each test after
// its row instead of its position, so adding a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Table, CoreOperations, ::testing::ValuesIn(operation_cases()),
                         [](const auto& info) { return info.param.name; });

// Every listed operation is reachable by its name and no other spelling.
TEST(CoreOperationTable, NamesAreTheOperations) {
    std::vector<std::string_view> names;
    for (const CoreOperation& operation : core_operations())
        names.push_back(operation.name);
    // Compares order as well as content, so adding, removing or moving an operation means changing
    // this list too.
    EXPECT_EQ(names, (std::vector<std::string_view>{"mm_to_px", "page_target", "page_count", "page_at", "view_columns",
                                                    "view_x", "view_y", "view_page_at", "history_over_budget",
                                                    "can_coalesce", "page_scan"}));
    for (const CoreOperation& operation : core_operations()) {
        // Compares addresses, not contents: the lookup must return the table's own entry, and a
        // second entry of the same name would make this fail for one of them.
        EXPECT_EQ(find_core_operation(operation.name), &operation);
    }
}

// Arguments cannot be NaN inside a packet, but the checks still refuse it
// when the operations are called directly.
TEST(CoreOperationChecks, NotANumberIsNeitherPositiveNorAChoice) {
    // Every ordered comparison with NaN is false, so a check written as "reject if value <= 0"
    // would let it through, whereas "accept only if value > 0" refuses it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(run_core_operation("page_at", std::vector<double>{1, nan, 1}).error(),
              "Geometry dimensions must be positive");
    EXPECT_EQ(run_core_operation("can_coalesce", std::vector<double>{1, 0, nan, 1}).error(), "Argument 2 out of range");
    // The budget operation has no such check on its step count, so here NaN is not an error and
    // the answer is simply 0, not over budget.
    EXPECT_EQ(run_core_operation("history_over_budget", std::vector<double>{nan, 1}).value(), 0);
}

// A scan answers what asking page_target unit by unit would: the first unit
// it moves, with the break page each unit leaves passed on to the next.
TEST(PageScan, AgreesWithPageTargetUnitByUnit) {
    // The fixed seed repeats the same layouts on each run with a given standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> fraction(0, 1);
    for (int round = 0; round < 300; ++round) {
        std::vector<double> units;
        double top = fraction(random) * 2 * PITCH;
        for (int i = 0; i < 12; ++i) {
            // Whole heights below 400 are well under CONTENT, so this test does not reach blocks
            // taller than a page; the table rows cover those.
            const double height = std::floor(fraction(random) * 400);
            // Top, height and break flag, the order the scan buffer uses. About one unit in ten
            // carries a break.
            units.insert(units.end(), {top, height, fraction(random) < 0.1 ? 1.0 : 0.0});
            // The gap of 0 to 29 px is never negative, so the tops never decrease, as in a page
            // laid out from top to bottom.
            top += height + std::floor(fraction(random) * 30);
        }
        // In about a fifth of the rounds the scan starts with a break pending on page 0; otherwise
        // -1 stands for no break.
        const double first_break = fraction(random) < 0.2 ? 0 : -1;
        // The number of units, which is what the scan answers when none of them moves.
        double expected = 12;
        double break_page = first_break;
        for (std::size_t i = 0; i < 12; ++i) {
            const double unit_top = units[3 * i];
            const double target = page_target(unit_top, units[3 * i + 1], PITCH, CONTENT, break_page);
            // A target of -1 means the unit stays. A target at or above the unit's own top is no
            // move either: after a break on page 0, a unit already at PITCH + 5 has its target at
            // PITCH, behind it.
            if (target >= 0 && target > unit_top) {
                expected = static_cast<double>(i);
                break;
            }
            // A break affects only the next unit, so without a flag the value returns to -1. With
            // one it is the index of the page holding this unit's top: for 1200 that is floor(1200
            // / 1147) = 1, which sends the next unit to 2 * PITCH unless it is already there or
            // beyond.
            break_page = units[3 * i + 2] != 0 ? std::floor(unit_top / PITCH) : -1;
        }
        const std::vector<std::string> buffers{units_buffer(units)};
        // The scan gets the same starting break as the loop above; break_page has changed by now
        // and would give a different question.
        const std::vector<double> args{PITCH, CONTENT, first_break};
        const auto answer = runCorePacket(testing::call_packet("page_scan", args, buffers));
        ASSERT_TRUE(answer.has_value()) << answer.error();
        // The round number tells which of the 300 layouts disagreed.
        EXPECT_EQ(testing::answer_value(*answer), expected) << "round " << round;
    }
}

}  // namespace
}  // namespace penrook::core
