// The native core's operations: page geometry, pagination, page views and
// the two decisions of the undo history. Each is a pure function of 64-bit
// floats answering one float; truth values travel as 1.0 and 0.0. Ten are
// the arithmetic the page is written against; the eleventh, `page_scan`, is
// an extension of ours that decides nothing of its own: it reads a buffer of
// the units of a stretch of the flow and answers the index of the first one
// `page_target` would move, so that a layout pass asks once per stretch
// instead of once per unit. Any other name answers "Unknown native core
// operation".
//
// The operations are listed in one table that also says how many arguments
// each takes and which must be positive or a small whole-number choice, so the
// checks run the same way, in the same order, for every operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace penrook::core {

inline constexpr double PIXELS_PER_INCH = 96.0;
inline constexpr double MILLIMETRES_PER_INCH = 25.4;
inline constexpr double PAGE_GAP = 24.0;           // between neighbouring pages, both ways
inline constexpr double PAGE_TOP_TOLERANCE = 0.5;  // a block this close to a page top is at it
inline constexpr double MERGE_WINDOW_MS = 1500.0;  // longest pause between edits that merge
inline constexpr double HISTORY_MAX_STEPS = 200.0;
inline constexpr double HISTORY_MAX_BYTES = 134217728.0;  // 128 MiB

// Arrangements of the page view.
inline constexpr double VIEW_VERTICAL = 0.0;
inline constexpr double VIEW_HORIZONTAL = 1.0;
inline constexpr double VIEW_GRID = 2.0;

// The arithmetic itself, without checks. Lengths are CSS pixels, page indexes
// count from 0, break_page is -1 when there is no page break.
double mm_to_px(double millimetres);
double page_target(double top, double height, double pitch, double content_height, double break_page);
double page_count(double content_bottom, double pitch, double break_page);
double page_at(double y, double pitch, double pages);
double view_columns(double pages, double arrangement, double available_width, double page_width);
double view_x(double page_index, double columns, double page_width);
double view_y(double page_index, double columns, double page_height);
double view_page_at(double x, double y, double columns, double page_width, double page_height, double pages);
double history_over_budget(double step_count, double byte_estimate);

// One unit of a `page_scan` buffer: three little-endian 64-bit floats.
inline constexpr std::size_t PAGE_SCAN_UNIT_BYTES = 24;

// The units' flow tops, heights and page-break flags (non-zero for a break),
// in order, as triples; break_page as page_target takes it for the first
// unit. Answers the index of the first unit that page_target moves (an
// answer >= 0 and above its top), each later unit taking the break page its
// predecessor leaves (floor(top / pitch) after a break, else -1), or the
// number of units when none moves.
double page_scan(double pitch, double content_height, double break_page, std::span<const double> units);
double can_coalesce(double same_kind, double current_is_saved, double at_end, double elapsed_ms);

enum class ArgumentRule : std::uint8_t {
    any,
    positive,  // greater than 0
    choice,    // a whole number from 0 to choice_max
};

struct ArgumentCheck {
    ArgumentRule rule = ArgumentRule::any;
    std::uint8_t choice_max = 0;
};

inline constexpr std::size_t MAX_OPERATION_ARGUMENTS = 6;

using CoreBuffers = std::span<const std::string_view>;

struct CoreOperation {
    std::string_view name;
    std::size_t argument_count;
    std::array<ArgumentCheck, MAX_OPERATION_ARGUMENTS> checks;
    double (*compute)(std::span<const double> arguments, CoreBuffers buffers);  // all checked
    std::size_t buffer_count = 0;
    // The buffers' own failure message, empty when they are fine.
    std::string_view (*check_buffers)(CoreBuffers buffers) = nullptr;
};

// All operations, keyed by their exact names.
std::span<const CoreOperation> core_operations();

// Exact, case-sensitive look-up; nullptr for an unknown name.
const CoreOperation* find_core_operation(std::string_view name);

// Checks counts, then positive arguments in order, then choices in order,
// then the buffers, computes, and refuses a non-finite result.
std::expected<double, std::string> run_core_operation(const CoreOperation& operation, std::span<const double> arguments,
                                                      CoreBuffers buffers = {});

// Look-up and run; "Unknown native core operation" for an unlisted name.
std::expected<double, std::string> run_core_operation(std::string_view name, std::span<const double> arguments,
                                                      CoreBuffers buffers = {});

}  // namespace penrook::core
