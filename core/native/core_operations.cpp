/*
 * Computes page layout and undo-history decisions on plain doubles, behind one checked entry
 * point. A call by name finds its row in OPERATIONS, and run_core_operation then applies the row's
 * checks before its lambda unpacks the arguments for the arithmetic function. Those functions
 * check nothing themselves, so divisors such as pitch and columns depend on the row marking them
 * POSITIVE. page_scan builds on page_target and is the one row that takes a buffer. Nothing here
 * keeps state between calls.
 */
#include "core/native/core_operations.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace penrook::core {

namespace {

constexpr std::string_view UNKNOWN_OPERATION = "Unknown native core operation";
constexpr std::string_view WRONG_COUNT = "Wrong argument or buffer count";
constexpr std::string_view NOT_POSITIVE = "Geometry dimensions must be positive";
constexpr std::string_view NON_FINITE_RESULT = "Non-finite native core result";
constexpr std::string_view NON_FINITE_ARGUMENTS = "Arguments must be finite numbers";
constexpr std::string_view INVALID_UNITS = "Invalid unit buffer";

// The index counts from 0, so a bad first argument reads "Argument 0 out of range".
std::string out_of_range(std::size_t index) {
    return "Argument " + std::to_string(index) + " out of range";
}

double truth(bool value) {
    return value ? 1.0 : 0.0;
}

constexpr ArgumentCheck ANY{};
constexpr ArgumentCheck POSITIVE{ArgumentRule::positive, 0};
constexpr ArgumentCheck choice(std::uint8_t max) {
    return {ArgumentRule::choice, max};
}

using Args = std::span<const double>;
using Buffers = CoreBuffers;

// Needs at least 8 bytes. Building the bits by shifts gives the same value on any host byte order,
// and the unsigned char cast keeps bytes from 0x80 up from sign-extending over the higher bits.
double read_f64_le(std::string_view bytes) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return std::bit_cast<double>(bits);
}

// The buffer as floats; check_units has made sure it holds whole units.
std::vector<double> unit_values(std::string_view bytes) {
    std::vector<double> values(bytes.size() / 8);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = read_f64_le(bytes.substr(i * 8, 8));
    return values;
}

// Reads buffers[0] directly, so the buffer count must already have been checked. An empty buffer
// passes, and page_scan then answers 0.
std::string_view check_units(Buffers buffers) {
    const std::string_view bytes = buffers[0];
    // 48 bytes are two units; 32 bytes would leave a unit cut short and are refused.
    if (bytes.size() % PAGE_SCAN_UNIT_BYTES != 0)
        return INVALID_UNITS;
    // Steps by value, not by unit, so the break flag must be finite as well as the top and height.
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        if (!std::isfinite(read_f64_le(bytes.substr(at, 8))))
            return NON_FINITE_ARGUMENTS;
    }
    return {};
}

// Checks a row leaves out default to ANY, and a row without the last two fields takes no buffers.
// argument_count must match the highest index its lambda reads, since that count is the lambda's
// only bounds check.
constexpr std::array<CoreOperation, 11> OPERATIONS{{
    {"mm_to_px", 1, {ANY}, [](Args a, Buffers) { return mm_to_px(a[0]); }},
    {"page_target",
     5,
     {ANY, ANY, POSITIVE, ANY, ANY},
     [](Args a, Buffers) { return page_target(a[0], a[1], a[2], a[3], a[4]); }},
    {"page_count", 3, {ANY, POSITIVE, ANY}, [](Args a, Buffers) { return page_count(a[0], a[1], a[2]); }},
    {"page_at", 3, {ANY, POSITIVE, POSITIVE}, [](Args a, Buffers) { return page_at(a[0], a[1], a[2]); }},
    {"view_columns",
     4,
     {POSITIVE, choice(2), ANY, POSITIVE},
     [](Args a, Buffers) { return view_columns(a[0], a[1], a[2], a[3]); }},
    {"view_x", 3, {ANY, POSITIVE, POSITIVE}, [](Args a, Buffers) { return view_x(a[0], a[1], a[2]); }},
    {"view_y", 3, {ANY, POSITIVE, POSITIVE}, [](Args a, Buffers) { return view_y(a[0], a[1], a[2]); }},
    {"view_page_at",
     6,
     {ANY, ANY, POSITIVE, POSITIVE, POSITIVE, POSITIVE},
     [](Args a, Buffers) { return view_page_at(a[0], a[1], a[2], a[3], a[4], a[5]); }},
    {"history_over_budget", 2, {ANY, ANY}, [](Args a, Buffers) { return history_over_budget(a[0], a[1]); }},
    {"can_coalesce",
     4,
     {choice(1), choice(1), choice(1), ANY},
     [](Args a, Buffers) { return can_coalesce(a[0], a[1], a[2], a[3]); }},
    {"page_scan",
     3,
     {POSITIVE, ANY, ANY},
     [](Args a, Buffers b) { return page_scan(a[0], a[1], a[2], unit_values(b[0])); },
     1,
     check_units},
}};

}  // namespace

// For 210 mm: 20160, then 793.7, then 794 px.
double mm_to_px(double millimetres) {
    // Multiply first, then divide, then round half up: the page's pixel sizes
    // of the standard papers depend on this order.
    const double scaled = millimetres * PIXELS_PER_INCH;
    const double pixels = scaled / MILLIMETRES_PER_INCH;
    return std::floor(pixels + 0.5);
}

// Answers where the block must move to, or -1 to leave it. With pitch 1147 and content height 971,
// a block at 4400 of height 42.25 lies on page 3, which starts at 3441; it ends at 4442.25, past
// 4412, so it moves to 4588. After a break on page 2 the answer is at least 3441, and it can be at
// or before top when the block is already on page 3.
double page_target(double top, double height, double pitch, double content_height, double break_page) {
    const double page = std::floor(top / pitch);
    const double page_start = pitch * page;
    if (break_page >= 0)
        return pitch * std::max(page, break_page + 1);
    // Starting in the gap below the content area.
    if (top - page_start >= content_height)
        return pitch * (page + 1);
    // Overflowing the content area without starting at the page's top; a
    // block taller than a page that starts at a top stays and overflows.
    if (top + height > content_height + page_start && top > page_start + PAGE_TOP_TOLERANCE) {
        return pitch * (page + 1);
    }
    return -1.0;
}

// Carries break_page from unit to unit, so the units must be in flow order.
double page_scan(double pitch, double content_height, double break_page, std::span<const double> units) {
    const std::size_t count = units.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        const double top = units[3 * i];
        const double target = page_target(top, units[3 * i + 1], pitch, content_height, break_page);
        // After a break page_target answers a page start even for a unit already there, so only a
        // target beyond the top counts as a move.
        if (target >= 0 && target > top)
            return static_cast<double>(i);
        // With pitch 1147, a break unit at 1200 is on page 1, which sends the next unit to page 2
        // at 2294. A unit without a break clears the carried page.
        break_page = units[3 * i + 2] != 0 ? std::floor(top / pitch) : -1.0;
    }
    // The count is not a valid unit index, so it can't be mistaken for a unit that moves.
    return static_cast<double>(count);
}

// A bottom of 8123.75 with pitch 1147 reaches 8 pages, and a break on page 7 raises that to 9. An
// empty document still has one page.
double page_count(double content_bottom, double pitch, double break_page) {
    // A bottom exactly on a page boundary does not open a new page.
    const double reached = std::max(std::floor(std::max(content_bottom - 1, 0.0) / pitch) + 1, 1.0);
    if (break_page < 0)
        return reached;
    // A page break ending the document opens one more, empty page.
    return std::max(break_page + 2, reached);
}

// Clamps to the existing pages: 2345.5 with pitch 1147 is page 2, and a negative y is page 0. The
// lower bound is applied last, so the answer stays at 0 or above even when pages is below 1.
double page_at(double y, double pitch, double pages) {
    return std::max(0.0, std::min(pages - 1, std::floor(y / pitch)));
}

// In the grid, two 794 px pages need 1612 px: at 1534 px, 1558 / 818 rounds down to 1 column. The
// lower bound of 1 matters because view_y divides by the column count.
double view_columns(double pages, double arrangement, double available_width, double page_width) {
    if (arrangement == VIEW_VERTICAL)
        return 1.0;
    if (arrangement == VIEW_HORIZONTAL)
        return pages;
    // Grid: as many pages as fit, with one gap fewer than pages.
    return std::max(1.0, std::min(pages, std::floor((available_width + PAGE_GAP) / (page_width + PAGE_GAP))));
}

// Pages fill row by row: index 5 in 2 columns is in column 1, at x 818 for a 794 px page.
double view_x(double page_index, double columns, double page_width) {
    // fmod keeps the dividend's sign, unlike a floored modulo.
    return (page_width + PAGE_GAP) * std::fmod(page_index, columns);
}

// Index 5 in 2 columns is in row 2, at y 2294 for a 1123 px page.
double view_y(double page_index, double columns, double page_height) {
    return (page_height + PAGE_GAP) * std::floor(page_index / columns);
}

// The inverse of view_x and view_y: the point (812.5, 2400.25) with 2 columns of 794 x 1123 px
// pages is column 0, row 2, so page 4.
double view_page_at(double x, double y, double columns, double page_width, double page_height, double pages) {
    // A point in a gap belongs to the page before it; beyond the last column
    // to the last column; below the last page to the last page.
    const double column = std::max(0.0, std::min(columns - 1, std::floor(x / (page_width + PAGE_GAP))));
    // The row has no upper bound here; the last clamp handles it, and also an empty cell in the
    // last row. With 5 pages in 2 columns, row 2, column 1 gives 5 and is pulled back to page 4.
    const double row = std::max(0.0, std::floor(y / (page_height + PAGE_GAP)));
    return std::max(0.0, std::min(pages - 1, column + row * columns));
}

// Both limits are inclusive: 200 steps fit and 201 do not.
double history_over_budget(double step_count, double byte_estimate) {
    // The newest step is always kept, whatever its size.
    return truth(step_count > 1 && (step_count > HISTORY_MAX_STEPS || byte_estimate > HISTORY_MAX_BYTES));
}

// A pause of exactly 1500 ms no longer merges.
double can_coalesce(double same_kind, double current_is_saved, double at_end, double elapsed_ms) {
    return truth(same_kind == 1 && current_is_saved == 0 && at_end == 1 && elapsed_ms < MERGE_WINDOW_MS);
}

std::span<const CoreOperation> core_operations() {
    return OPERATIONS;
}

const CoreOperation* find_core_operation(std::string_view name) {
    for (const CoreOperation& operation : OPERATIONS) {
        if (operation.name == name)
            return &operation;
    }
    return nullptr;
}

// The count check comes first because the loops below index the checks by argument and the lambdas
// index arguments without bounds. Arguments marked ANY are not tested for being finite here;
// runCorePacket does that beforehand.
std::expected<double, std::string> run_core_operation(const CoreOperation& operation, std::span<const double> arguments,
                                                      CoreBuffers buffers) {
    if (arguments.size() != operation.argument_count || buffers.size() != operation.buffer_count) {
        return std::unexpected(std::string(WRONG_COUNT));
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Written so that NaN fails too.
        if (operation.checks[i].rule == ArgumentRule::positive && !(arguments[i] > 0)) {
            return std::unexpected(std::string(NOT_POSITIVE));
        }
    }
    // A separate loop, so that a non-positive argument is reported before an earlier bad choice:
    // view_columns with 8, 5, 1534, 0 answers NOT_POSITIVE, not a fault in argument 1.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const ArgumentCheck check = operation.checks[i];
        if (check.rule != ArgumentRule::choice)
            continue;
        const double value = arguments[i];
        // NaN fails the comparisons, and a fraction such as 0.5 fails the floor test.
        if (!(value >= 0 && value <= check.choice_max && value == std::floor(value))) {
            return std::unexpected(out_of_range(i));
        }
    }
    if (operation.check_buffers != nullptr) {
        if (const std::string_view fault = operation.check_buffers(buffers); !fault.empty())
            return std::unexpected(std::string(fault));
    }
    const double result = operation.compute(arguments, buffers);
    // Finite arguments can still overflow: 1e308 mm times 96 is infinite.
    if (!std::isfinite(result))
        return std::unexpected(std::string(NON_FINITE_RESULT));
    return result;
}

std::expected<double, std::string> run_core_operation(std::string_view name, std::span<const double> arguments,
                                                      CoreBuffers buffers) {
    const CoreOperation* operation = find_core_operation(name);
    if (operation == nullptr)
        return std::unexpected(std::string(UNKNOWN_OPERATION));
    return run_core_operation(*operation, arguments, buffers);
}

}  // namespace penrook::core
