// Cost of one native core call: the packet path for each operation with the
// arguments the page sends during a layout pass or a history step, then the
// scheme handler end to end. A layout pass makes about one call per block.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "core/wire/core_packet.hpp"
#include "native_core/core_scheme.hpp"
#include "tests/core/core_packet_builder.hpp"

namespace {

using penrook::core::runCorePacket;
using penrook::core::testing::call_packet;

// A4 portrait at 96 px per inch: 794 x 1123 px, pitch 1147, content 971.
void run_packet(benchmark::State& state, const std::string& packet) {
    for (auto _ : state) {
        auto answer = runCorePacket(packet);
        benchmark::DoNotOptimize(answer);
    }
}

void BM_mm_to_px(benchmark::State& state) {
    run_packet(state, call_packet("mm_to_px", {210}));
}
void BM_page_target(benchmark::State& state) {
    run_packet(state, call_packet("page_target", {3456.5, 42.25, 1147, 971, -1}));
}
void BM_page_count(benchmark::State& state) {
    run_packet(state, call_packet("page_count", {8123.75, 1147, -1}));
}
void BM_page_at(benchmark::State& state) {
    run_packet(state, call_packet("page_at", {2345.5, 1147, 8}));
}
void BM_view_columns(benchmark::State& state) {
    run_packet(state, call_packet("view_columns", {8, 2, 1534, 794}));
}
void BM_view_x(benchmark::State& state) {
    run_packet(state, call_packet("view_x", {5, 2, 794}));
}
void BM_view_y(benchmark::State& state) {
    run_packet(state, call_packet("view_y", {5, 2, 1123}));
}
void BM_view_page_at(benchmark::State& state) {
    run_packet(state, call_packet("view_page_at", {812.5, 2400.25, 2, 794, 1123, 8}));
}
void BM_history_over_budget(benchmark::State& state) {
    run_packet(state, call_packet("history_over_budget", {57, 2345678}));
}
void BM_can_coalesce(benchmark::State& state) {
    run_packet(state, call_packet("can_coalesce", {1, 0, 1, 312}));
}

// A failing call costs the message allocation on top of the reading.
void BM_failing_call(benchmark::State& state) {
    run_packet(state, call_packet("can_coalesce", {2, 0, 1, 312}));
}

// The scheme handler as the shell calls it: origin, route, method, packet,
// and the response record with its five headers.
void BM_handleCoreRequest_page_target(benchmark::State& state) {
    const std::array<std::string, 3> trusted{"velk-core://localhost", "http://velk-core.localhost",
                                             "https://velk-core.localhost"};
    const penrook::platform::SchemeRequest request{
        "POST",
        "/call",
        {{"Content-Type", "application/octet-stream"}, {"Accept", "*/*"}, {"Origin", trusted[0]}},
        call_packet("page_target", {3456.5, 42.25, 1147, 971, -1})};
    for (auto _ : state) {
        auto response = penrook::native_core::handleCoreRequest(request, trusted);
        benchmark::DoNotOptimize(response);
    }
}

}  // namespace

BENCHMARK(BM_mm_to_px);
BENCHMARK(BM_page_target);
BENCHMARK(BM_page_count);
BENCHMARK(BM_page_at);
BENCHMARK(BM_view_columns);
BENCHMARK(BM_view_x);
BENCHMARK(BM_view_y);
BENCHMARK(BM_view_page_at);
BENCHMARK(BM_history_over_budget);
BENCHMARK(BM_can_coalesce);
BENCHMARK(BM_failing_call);
BENCHMARK(BM_handleCoreRequest_page_target);
