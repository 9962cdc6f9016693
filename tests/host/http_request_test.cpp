// The endpoint's request reader on its own, without sockets: what it keeps
// while a request arrives, and that it reads the same request the same way
// however the bytes are cut into reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/http_request.hpp"

namespace penrook::mcp {
namespace {

constexpr std::uint16_t PORT = 47817;
const std::string PING = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// `head` must end with CRLF, since the Content-Length line is put straight after it. The length is
// taken from `body`, so the two agree; a caller that wants another length writes its own head.
std::string with_length(std::string_view head, std::string_view body) {
    return std::string(head) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Feeds `text` in pieces of `piece` bytes (0: all at once) until a step
// other than need_more or send_continue; says whether 100 Continue was asked.
struct Outcome {
    // This default is what read_all returns when the text runs out before the reader reaches a
    // final step.
    ReadStep::Kind kind = ReadStep::Kind::need_more;
    int status = 0;
    std::string body;
    bool continued = false;

    // Compares `continued` too, so a test that does not care about it has to reset it first.
    bool operator==(const Outcome&) const = default;
};

// Each call makes a fresh reader, because a reader stops reading after its final step. Bytes after
// that step are not fed.
Outcome read_all(std::string_view text, std::size_t piece, const HttpLimits& limits = {}) {
    RequestReader reader(PORT, limits);
    Outcome outcome;
    for (std::size_t at = 0; at < text.size();) {
        // With 100 bytes and pieces of 64 the sizes are 64 and then 36; with `piece` 0 the first
        // round takes the whole text and the loop ends.
        const std::size_t size = piece == 0 ? text.size() : std::min(piece, text.size() - at);
        ReadStep step = reader.feed(text.substr(at, size));
        at += size;
        // Being asked for 100 Continue is no final step: the body is still to come, so the same
        // reader is fed on.
        if (step.kind == ReadStep::Kind::send_continue) {
            outcome.continued = true;
            continue;
        }
        if (step.kind != ReadStep::Kind::need_more) {
            outcome.kind = step.kind;
            // Only an answer carries a status. For a body it stays 0, which is what the case table
            // expects there.
            outcome.status = step.kind == ReadStep::Kind::answer ? step.reply.status : 0;
            outcome.body = std::move(step.body);
            return outcome;
        }
    }
    return outcome;
}

// Cuts the body into chunks of 7 bytes, so the 40 bytes of PING become five chunks of 7 and one of
// 5. Each size line carries an extension and the last chunk a trailer field, which the reader has
// to pass over.
std::string chunked(std::string_view body) {
    std::string text;
    for (std::size_t at = 0; at < body.size(); at += 7) {
        std::string_view chunk = body.substr(at, 7);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", chunk.size());
        text += std::string(size) + ";ext=1\r\n" + std::string(chunk) + "\r\n";
    }
    return text + "0\r\nX-Trailer: t\r\n\r\n";
}

TEST(RequestReader, ReadsARequestAlikeHoweverItsBytesAreCut) {
    const std::string host = "Host: 127.0.0.1:47817\r\n";
    struct Case {
        const char* name;
        std::string text;
        ReadStep::Kind kind;
        int status;  // for answers
    };
    const std::vector<Case> cases = {
        {"a ping", with_length("POST /mcp HTTP/1.1\r\n" + host, PING), ReadStep::Kind::body, 0},
        {"a chunked ping", "POST /mcp HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunked(PING),
         ReadStep::Kind::body, 0},
        {"a ping after empty lines", with_length("\r\n\r\nPOST /mcp HTTP/1.1\r\n" + host, PING), ReadStep::Kind::body,
         0},
        {"no body at all", "POST /mcp HTTP/1.1\r\n" + host + "\r\n", ReadStep::Kind::body, 0},
        {"a forbidden host", with_length("POST /mcp HTTP/1.1\r\nHost: localhost\r\n", PING), ReadStep::Kind::answer,
         403},
        {"a bare LF", with_length("POST /mcp HTTP/1.1\n" + host, PING), ReadStep::Kind::answer, 400},
        {"a bare CR", with_length("POST /mcp HTTP/1.1\r\r\n" + host, PING), ReadStep::Kind::answer, 400},
        {"bytes after a head without a body are not read", "POST /mcp HTTP/1.1\r\n" + host + "\r\n0\r*\n",
         ReadStep::Kind::body, 0},
        {"bad chunks", "POST /mcp HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         ReadStep::Kind::answer, 413},
    };
    for (const Case& test : cases) {
        // The uncut read is checked against the table and then serves as the yardstick for the cut
        // ones.
        const Outcome whole = read_all(test.text, 0);
        EXPECT_EQ(whole.kind, test.kind) << test.name;
        EXPECT_EQ(whole.status, test.status) << test.name;
        if (test.kind == ReadStep::Kind::body && test.text.find("ping") != std::string::npos) {
            EXPECT_EQ(whole.body, PING) << test.name;
        }
        // Pieces of one byte part every CR from its LF; the other sizes make the cuts fall at
        // different places in the same text.
        for (std::size_t piece : {1u, 2u, 3u, 5u, 64u}) {
            Outcome cut = read_all(test.text, piece);
            // Whether 100 Continue is asked for depends on how the bytes arrive, not on the
            // request alone, so it is left out of the comparison.
            cut.continued = false;
            EXPECT_EQ(cut, whole) << test.name << " in pieces of " << piece;
        }
    }
}

TEST(RequestReader, SendsContinueOnlyWhileTheClientWaitsForIt) {
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: localhost:47817\r\nExpect: 100-Continue\r\n";
    RequestReader reader(PORT, {});
    const std::string text = with_length(head, PING);
    // The first feed ends right after the blank line: the head is complete and no byte of the body
    // has come.
    const std::size_t body_start = text.size() - PING.size();
    EXPECT_EQ(reader.feed(text.substr(0, body_start)).kind, ReadStep::Kind::send_continue);
    ReadStep step = reader.feed(text.substr(body_start));
    EXPECT_EQ(step.kind, ReadStep::Kind::body);
    EXPECT_EQ(step.body, PING);
    // Sent with its body at once, the request needs no 100 Continue.
    EXPECT_FALSE(read_all(text, 0).continued);
    EXPECT_EQ(read_all(text, 0).kind, ReadStep::Kind::body);
}

TEST(RequestReader, KeepsNoMoreThanTheHeadLimitOfAHeaderFlood) {
    HttpLimits limits;
    RequestReader reader(PORT, limits);
    ASSERT_EQ(reader.feed("POST /mcp HTTP/1.1\r\n").kind, ReadStep::Kind::need_more);
    // 51 bytes with its CRLF, so the 1000 lines allowed below come to 51,000 bytes.
    const std::string line = "X-Flood: " + std::string(40, 'x') + "\r\n";
    std::size_t most = 0;
    ReadStep step;
    int lines = 0;
    // The cap of 60,000 lines, about 3 MB, ends the loop even if the reader never refuses.
    for (; lines < 60'000 && step.kind == ReadStep::Kind::need_more; ++lines) {
        step = reader.feed(line);
        most = std::max(most, reader.buffered());
    }
    EXPECT_EQ(step.kind, ReadStep::Kind::answer);
    EXPECT_EQ(step.reply, head_too_large_reply());
    // One line of slack: the line that crosses the limit may be held before the head is refused.
    EXPECT_LE(most, limits.max_head_bytes + line.size());
    EXPECT_LT(lines, 1000) << "refused as soon as the head passed the limit";
    EXPECT_EQ(reader.buffered(), 0u) << "nothing kept once done";
    EXPECT_EQ(reader.feed(line).kind, ReadStep::Kind::need_more) << "and nothing more read";
}

TEST(RequestReader, RefusesAnAnnouncedBodyOverTheLimitBeforeAnyOfItComes) {
    RequestReader reader(PORT, {});
    // Only the head is fed, so the refusal can come from nothing but the announced length.
    ReadStep step = reader.feed("POST /mcp HTTP/1.1\r\nHost: localhost:47817\r\nContent-Length: " +
                                std::to_string(MAX_REQUEST_BYTES + 1) + "\r\n\r\n");
    EXPECT_EQ(step.reply, too_large_reply());
    // The same head for a forbidden host is refused for its host first.
    RequestReader other(PORT, {});
    step = other.feed("POST /mcp HTTP/1.1\r\nHost: evil.example\r\nContent-Length: " +
                      std::to_string(MAX_REQUEST_BYTES + 1) + "\r\n\r\n");
    EXPECT_EQ(step.reply.status, 403);
}

}  // namespace
}  // namespace penrook::mcp
