// The two ways MCP clients reach the host, both ending in one message
// handler: newline-delimited JSON-RPC on standard input and output (a --mcp
// window), and the local Streamable HTTP endpoint on 127.0.0.1.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace penrook::mcp {

// Answers one decoded message; nullopt means no response. Re-entrant.
using MessageHandler = std::function<std::optional<nlohmann::json>(const nlohmann::json&)>;

inline constexpr std::size_t MAX_REQUEST_BYTES = 16'777'216;

// Reads lines from in_fd until end of input, a read error or bytes that are
// not UTF-8, answering each non-blank line on its own thread; each response
// is one whole line on out. Returns when the input ends, without waiting
// for lines still being handled.
void serve_stdio(int in_fd, std::FILE* out, const MessageHandler& handler);

// Keeps standard output for the protocol alone: returns a stream on a copy
// of it and points descriptor 1 at standard error, so that nothing else in
// the process or its children (the web engine's processes among them) can
// write into the protocol. Call before any other thread or child starts.
std::FILE* claim_protocol_output();

// The stdio thread of a --mcp process: serves standard input onto out,
// then ends the process with exit code 0.
[[noreturn]] void run_stdio_server(MessageHandler handler, std::FILE* out);

}  // namespace penrook::mcp
