#!/usr/bin/env node
// The reference for bench/mcp/run.mjs: a minimal server built on the
// official MCP TypeScript SDK that answers the same two calls the benchmark
// makes of Penrook, `ping` and `tools/call get_state` (a fixed small state).
//
//   node bench/mcp/sdk_server.mjs --stdio
//   node bench/mcp/sdk_server.mjs --http PORT
import { createServer } from "node:http";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";

const STATE = {
  document: {
    name: "Untitled",
    dirty: false,
    type: "document",
    format: "html",
    pages: 1,
    words: 0,
  },
  selection: "",
  zoom: 1,
};

function server() {
  const mcp = new McpServer({ name: "reference", version: "1.0.0" });
  mcp.registerTool("get_state", { description: "Inspect the state." }, async () => ({
    content: [{ type: "text", text: JSON.stringify(STATE) }],
  }));
  return mcp;
}

if (process.argv.includes("--stdio")) {
  await server().connect(new StdioServerTransport());
} else {
  const port = Number(process.argv[process.argv.indexOf("--http") + 1]);
  // Stateless, JSON answers: the SDK's own form of a plain POST endpoint,
  // one server and transport per request as its documentation shows.
  const http = createServer(async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    const mcp = server();
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: undefined,
      enableJsonResponse: true,
    });
    response.on("close", () => {
      transport.close();
      mcp.close();
    });
    await mcp.connect(transport);
    await transport.handleRequest(request, response, body);
  });
  http.keepAliveTimeout = 60_000;
  http.listen(port, "127.0.0.1", () => console.error(`listening ${port}`));
}
