// The velk-core scheme handler: origin, route and method checks with their
// statuses, the exact header lists, and packets run end to end.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "native_core/core_scheme.hpp"
#include "tests/core/core_packet_builder.hpp"

namespace penrook::native_core {
namespace {

using platform::HeaderList;
using platform::SchemeRequest;

// The list handed to the handler as its trusted origins. scheme_cases picks the entries by
// position, so a new order would change what the rows named after page, http and https test.
const std::array<std::string, 3> TRUSTED{"velk-core://localhost", "http://velk-core.localhost",
                                         "https://velk-core.localhost"};

// The full header list of an answer to an untrusted origin. Tests compare lists whole, so the
// order of the entries counts as well.
HeaderList base_headers() {
    return {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}};
}

// Names the caller's own origin, not a wildcard or the whole trusted list. Error answers to a
// trusted page carry these headers too, since a browser would otherwise keep the status and
// message from the page's script.
HeaderList cors_headers(const std::string& origin) {
    HeaderList headers = base_headers();
    headers.emplace_back("Access-Control-Allow-Origin", origin);
    headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    headers.emplace_back("Access-Control-Allow-Headers", "content-type");
    return headers;
}

// 25.4 mm is one inch, which is 96 CSS pixels, so the expected answer is exact and needs no
// tolerance.
std::string mm_packet() {
    return core::testing::call_packet("mm_to_px", {25.4});
}

// 96 is 1.5 times 2 to the 6th. The exponent field is 1023 + 6 = 0x405 and the fraction starts
// with 8, giving 0x4058000000000000, stored lowest byte first. Building the string from iterators
// keeps the zero bytes.
std::string ninety_six() {
    core::CoreAnswer bytes{0, 0, 0, 0, 0, 0, 0x58, 0x40};  // 96.0, little-endian
    return std::string(bytes.begin(), bytes.end());
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct SchemeCase {
    std::string name;
    SchemeRequest request;
    int status;
    HeaderList headers;
    std::string body;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SchemeCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const SchemeCase& row, std::ostream* out) {
    *out << row.name;
}

// The body may be left out, as the preflight and GET rows do.
SchemeRequest request(std::string method, std::string path, HeaderList headers, std::string body = {}) {
    return {std::move(method), std::move(path), std::move(headers), std::move(body)};
}

HeaderList from(const std::string& origin) {
    return {{"Origin", origin}};
}

// The rows fix the order of the checks: origin, route, method, then packet. A GET to /other gives
// 404 and not 405, and a foreign origin on an unknown route gives 403 and not 404.
std::vector<SchemeCase> scheme_cases() {
    const std::string page = TRUSTED[0];
    const std::string http = TRUSTED[1];
    const std::string https = TRUSTED[2];
    // Header names match in any case, but an origin's value must match exactly: a trailing slash,
    // other letter case or one extra byte gives 403. The route is compared without its query and
    // with case, and so is the method, which makes "post" a 405. In JsonFault the text is the
    // single character "{", so the input ends at column 2.
    return {
        {"PostFromPage", request("POST", "/call", from(page), mm_packet()), 200, cors_headers(page), ninety_six()},
        {"PostFromHttpOrigin", request("POST", "/call", from(http), mm_packet()), 200, cors_headers(http),
         ninety_six()},
        {"PostFromHttpsOrigin", request("POST", "/call", from(https), mm_packet()), 200, cors_headers(https),
         ninety_six()},
        {"OriginHeaderInLowerCase", request("POST", "/call", {{"origin", page}}, mm_packet()), 200, cors_headers(page),
         ninety_six()},
        {"FirstOriginCounts",
         request("POST", "/call", {{"Content-Type", "x"}, {"Origin", page}, {"Origin", "https://evil.example"}},
                 mm_packet()),
         200, cors_headers(page), ninety_six()},
        {"QueryIgnored", request("POST", "/call?x=1", from(page), mm_packet()), 200, cors_headers(page), ninety_six()},
        {"BadPacket", request("POST", "/call", from(page), "abc"), 400, cors_headers(page), "Invalid packet size"},
        {"OperationFailure",
         request("POST", "/call", from(page), core::testing::call_packet("can_coalesce", {2, 0, 1, 0})), 400,
         cors_headers(page), "Argument 0 out of range"},
        {"JsonFault", request("POST", "/call", from(page), core::testing::packet("{")), 400, cors_headers(page),
         "Unexpected end of input at line 1 column 2"},
        {"Preflight", request("OPTIONS", "/call", from(page)), 204, cors_headers(page), ""},
        {"GetFromPage", request("GET", "/call", from(page)), 405, cors_headers(page), "POST required"},
        {"PutFromPage", request("PUT", "/call", from(page), mm_packet()), 405, cors_headers(page), "POST required"},
        {"LowerCaseMethod", request("post", "/call", from(page), mm_packet()), 405, cors_headers(page),
         "POST required"},
        {"OtherRoute", request("POST", "/calls", from(page), mm_packet()), 404, cors_headers(page),
         "Unknown core route"},
        {"RootRoute", request("POST", "/", from(page), mm_packet()), 404, cors_headers(page), "Unknown core route"},
        {"EmptyRoute", request("POST", "", from(page), mm_packet()), 404, cors_headers(page), "Unknown core route"},
        {"RouteInUpperCase", request("POST", "/CALL", from(page), mm_packet()), 404, cors_headers(page),
         "Unknown core route"},
        {"OtherRouteWithGet", request("GET", "/other", from(page)), 404, cors_headers(page), "Unknown core route"},
        {"GetFromOtherOrigin", request("GET", "/call", from("https://evil.example")), 403, base_headers(),
         "Untrusted core origin"},
        {"PostFromOtherOrigin", request("POST", "/call", from("https://evil.example"), mm_packet()), 403,
         base_headers(), "Untrusted core origin"},
        {"NoOrigin", request("POST", "/call", {}, mm_packet()), 403, base_headers(), "Untrusted core origin"},
        {"NullOrigin", request("POST", "/call", from("null"), mm_packet()), 403, base_headers(),
         "Untrusted core origin"},
        {"OriginWithTrailingSlash", request("POST", "/call", from(page + "/"), mm_packet()), 403, base_headers(),
         "Untrusted core origin"},
        {"OriginInOtherCase", request("POST", "/call", from("VELK-CORE://localhost"), mm_packet()), 403, base_headers(),
         "Untrusted core origin"},
        {"OriginWithControlByte", request("POST", "/call", from(page + "\n"), mm_packet()), 403, base_headers(),
         "Untrusted core origin"},
        {"OriginWithNonAscii", request("POST", "/call", from(page + "\xC3\xA9"), mm_packet()), 403, base_headers(),
         "Untrusted core origin"},
        {"ForeignOriginOnUnknownRoute", request("GET", "/nowhere", from("https://evil.example")), 403, base_headers(),
         "Untrusted core origin"},
    };
}

// Carries no state; it only gives the test its row.
class CoreScheme : public ::testing::TestWithParam<SchemeCase> {};

// Three separate expectations show status, headers and body together when a row fails.
TEST_P(CoreScheme, Responds) {
    const SchemeCase& row = GetParam();
    const platform::SchemeResponse response = handleCoreRequest(row.request, TRUSTED);
    EXPECT_EQ(response.status, row.status);
    EXPECT_EQ(response.headers, row.headers);
    EXPECT_EQ(response.body, row.body);
}

// The lambda names each test after its row, as in Table/CoreScheme.Responds/PostFromPage, instead
// of by its index.
INSTANTIATE_TEST_SUITE_P(Table, CoreScheme, ::testing::ValuesIn(scheme_cases()),
                         [](const auto& info) { return info.param.name; });

// The origin used here passes in the table, so the refusal comes from the empty list alone: the
// handler adds no origins of its own.
TEST(CoreScheme, NoTrustedOriginsRefusesEveryone) {
    const auto response = handleCoreRequest(request("POST", "/call", from(TRUSTED[0]), mm_packet()), {});
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(response.body, "Untrusted core origin");
}

// The result points to the value of the first match, or is null when there is none. The second
// Content-Type entry, "b", matches exactly and still loses to the earlier one.
TEST(SchemeHeaders, FindHeaderIgnoresAsciiCaseAndTakesTheFirst) {
    const HeaderList headers{{"X-One", "1"}, {"content-TYPE", "a"}, {"Content-Type", "b"}};
    // Must stop the test on null, because the next line dereferences the same lookup.
    ASSERT_NE(platform::find_header(headers, "Content-Type"), nullptr);
    EXPECT_EQ(*platform::find_header(headers, "Content-Type"), "a");
    EXPECT_EQ(*platform::find_header(headers, "x-one"), "1");
    // Names are compared whole: neither a prefix nor a name with a trailing space matches.
    EXPECT_EQ(platform::find_header(headers, "X-On"), nullptr);
    EXPECT_EQ(platform::find_header(headers, "X-One "), nullptr);
    EXPECT_EQ(platform::find_header({}, "Origin"), nullptr);
}

}  // namespace
}  // namespace penrook::native_core
