/*
 * Parses strict JSON into a flat vector of nodes and reads values back out of it. parse runs a
 * Parser over the text, which appends nodes in document order and, on failure, yields a message
 * with line and column. Strings are only checked while parsing and stored as offsets into the
 * text; Value decodes their escapes on request. That decoding repeats none of the checks and
 * relies on the parser having made them.
 */
#include "core/wire/json_reader.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace penrook::core::json {

namespace {

constexpr const char* UNEXPECTED_END = "Unexpected end of input";
constexpr const char* UNEXPECTED_CHARACTER = "Unexpected character";
constexpr const char* INVALID_NUMBER = "Invalid number";
constexpr const char* CONTROL_CHARACTER = "Control character in string";
constexpr const char* INVALID_ESCAPE = "Invalid escape in string";
constexpr const char* INVALID_UNICODE_ESCAPE = "Invalid Unicode escape";
constexpr const char* UNPAIRED_SURROGATE = "Unpaired surrogate in Unicode escape";
constexpr const char* INVALID_UTF8 = "Invalid UTF-8 in string";
constexpr const char* EXPECTED_KEY = "Expected string for object key";
constexpr const char* EXPECTED_COLON = "Expected ':' after object key";
constexpr const char* EXPECTED_MEMBER_END = "Expected ',' or '}' after object member";
constexpr const char* EXPECTED_ELEMENT_END = "Expected ',' or ']' after array element";
constexpr const char* TRAILING = "Unexpected data after value";
constexpr const char* TOO_DEEP = "Nesting deeper than 128 levels";
constexpr const char* TOO_LARGE = "JSON text too large";

// Integers of up to 15 digits are exact in a double and are by far the most
// common numbers in a header; they skip the general conversion.
constexpr std::size_t FAST_INTEGER_DIGITS = 15;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The -1 doubles as the test for a non-hex character in read_unicode_escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Whether a decimal number (already checked against the grammar) that the
// float conversion found out of range is too large (true) or too small.
bool overflows(std::string_view number) {
    // Works out the decimal exponent of the leading digit and adds the written exponent; the sign
    // of the sum gives the answer.
    std::size_t i = number[0] == '-' ? 1 : 0;
    long long magnitude = 0;  // decimal exponent of the first significant digit
    bool seen_significant = false;
    long long integer_digits = 0;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        if (number[i] != '0' || seen_significant) {
            seen_significant = true;
            ++integer_digits;
        }
    }
    // 123.4 has three integer digits, so its magnitude is 2.
    if (seen_significant) {
        magnitude = integer_digits - 1;
    } else if (i < number.size() && number[i] == '.') {
        // 0.001 reaches its first non-zero digit at position -3, which becomes the magnitude.
        long long position = 0;
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            --position;
            if (number[i] != '0') {
                seen_significant = true;
                break;
            }
        }
        magnitude = position;
    }
    // A zero mantissa stays zero whatever its exponent, as in 0e999.
    if (!seen_significant)
        return false;
    // The remaining fraction digits don't affect the magnitude.
    while (i < number.size() && number[i] != 'e' && number[i] != 'E')
        ++i;
    long long exponent = 0;
    if (i < number.size()) {
        ++i;
        bool negative = false;
        if (number[i] == '+' || number[i] == '-')
            negative = number[i++] == '-';
        for (; i < number.size(); ++i) {
            // Stops accumulating once the exponent reaches a billion, so an exponent of any length
            // fits in a long long. The digits are still consumed.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    // Numbers outside the range of a double have exponents far from zero, so the sign is enough:
    // 1e400 gives 400 and is too large, 1e-400 gives -400 and is too small.
    return magnitude + exponent >= 0;
}

// Writes one to four bytes by range: U+20AC becomes E2 82 AC. Surrogates are not refused here;
// decoded joins pairs first, and the parser rejects lone ones.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// All four characters must be known hex digits, because the -1 for any other would set every bit
// of the value.
std::uint32_t read_hex4(const char* p) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 4) | static_cast<std::uint32_t>(hex_value(p[i]));
    return value;
}

}  // namespace

// A recursive-descent parser with one cursor, m_p. Each parse method starts on the first character
// of its value and, on success, leaves the cursor just past it. On failure it returns false and
// the callers unwind at once, leaving the nodes added so far in the vector.
class Parser {
public:
    Parser(std::string_view text, std::vector<Node>& nodes)
        : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()), m_nodes(nodes) {}

    // Exactly one value may be present, with white space around it. Empty text fails in
    // parse_value as an unexpected end.
    bool parse_document() {
        skip_space();
        if (!parse_value(0))
            return false;
        skip_space();
        if (m_p != m_end)
            return fail(TRAILING, m_p);
        return true;
    }

    std::string error() const {
        std::size_t line = 1;
        std::size_t column = 1;
        for (const char* c = m_begin; c < m_error_at; ++c) {
            if (*c == '\n') {
                ++line;
                column = 1;
            } else if (!is_continuation(static_cast<unsigned char>(*c))) {
                ++column;
            }
        }
        std::string message = m_error;
        message += " at line ";
        message += std::to_string(line);
        message += " column ";
        message += std::to_string(column);
        return message;
    }

private:
    // Returns false so that a caller can record the fault and leave in one statement.
    bool fail(const char* what, const char* at) {
        m_error = what;
        m_error_at = at;
        return false;
    }

    void skip_space() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Gives back an index rather than a reference, since a later add may reallocate the vector.
    // The initial end marks a node without children; arrays and objects overwrite it once their
    // contents are parsed.
    std::uint32_t add(Kind kind) {
        const auto index = static_cast<std::uint32_t>(m_nodes.size());
        Node& node = m_nodes.emplace_back();
        node.kind = kind;
        node.end = index + 1;
        return index;
    }

    // depth: number of containers already open around this value.
    bool parse_value(std::size_t depth) {
        if (m_p == m_end)
            return fail(UNEXPECTED_END, m_p);
        switch (*m_p) {
            case '{':
                return parse_object(depth + 1);
            case '[':
                return parse_array(depth + 1);
            case '"':
                return parse_string();
            case 't':
                return parse_literal("true", Kind::boolean, true);
            case 'f':
                return parse_literal("false", Kind::boolean, false);
            case 'n':
                return parse_literal("null", Kind::null, false);
            default:
                if (*m_p == '-' || is_digit(*m_p))
                    return parse_number();
                return fail(UNEXPECTED_CHARACTER, m_p);
        }
    }

    // Compares character by character so that the error points at the first wrong one: "trux"
    // fails at column 4. What follows the word is left to the caller, so "truex" fails there.
    bool parse_literal(std::string_view word, Kind kind, bool value) {
        for (char expected : word) {
            if (m_p == m_end)
                return fail(UNEXPECTED_END, m_p);
            if (*m_p != expected)
                return fail(UNEXPECTED_CHARACTER, m_p);
            ++m_p;
        }
        m_nodes[add(kind)].flag = value;
        return true;
    }

    // depth counts this array too, and the limit bounds the recursion, and with it the stack, on
    // deeply nested input.
    bool parse_array(std::size_t depth) {
        if (depth > MAX_NESTING)
            return fail(TOO_DEEP, m_p);
        // Added before the elements, so a container precedes its contents in the vector.
        const std::uint32_t index = add(Kind::array);
        std::uint32_t count = 0;
        ++m_p;
        skip_space();
        if (m_p == m_end)
            return fail(UNEXPECTED_END, m_p);
        if (*m_p != ']') {
            for (;;) {
                if (!parse_value(depth))
                    return false;
                ++count;
                skip_space();
                if (m_p == m_end)
                    return fail(UNEXPECTED_END, m_p);
                if (*m_p == ']')
                    break;
                if (*m_p != ',')
                    return fail(EXPECTED_ELEMENT_END, m_p);
                ++m_p;
                // The loop goes straight on to parse_value, so a trailing comma as in [1,] fails
                // on the bracket as an unexpected character.
                skip_space();
            }
        }
        ++m_p;
        // Looked up only now, because parsing the elements may have moved the vector's storage.
        Node& node = m_nodes[index];
        node.count = count;
        // One past the last descendant, so a reader can skip the whole array. For [1,[2,3]] the
        // inner array is node 2 and the outer node 0; both end at 5, and the outer count is 2.
        node.end = static_cast<std::uint32_t>(m_nodes.size());
        return true;
    }

    // Each member is stored as its key's string node followed by its value's nodes, and count
    // counts members, not nodes: {"a":1} has count 1 and end 3. Duplicate keys are kept.
    bool parse_object(std::size_t depth) {
        if (depth > MAX_NESTING)
            return fail(TOO_DEEP, m_p);
        const std::uint32_t index = add(Kind::object);
        std::uint32_t count = 0;
        ++m_p;
        skip_space();
        if (m_p == m_end)
            return fail(UNEXPECTED_END, m_p);
        if (*m_p != '}') {
            for (;;) {
                if (*m_p != '"')
                    return fail(EXPECTED_KEY, m_p);
                if (!parse_string())
                    return false;
                skip_space();
                if (m_p == m_end)
                    return fail(UNEXPECTED_END, m_p);
                if (*m_p != ':')
                    return fail(EXPECTED_COLON, m_p);
                ++m_p;
                skip_space();
                if (!parse_value(depth))
                    return false;
                ++count;
                skip_space();
                if (m_p == m_end)
                    return fail(UNEXPECTED_END, m_p);
                if (*m_p == '}')
                    break;
                if (*m_p != ',')
                    return fail(EXPECTED_MEMBER_END, m_p);
                ++m_p;
                skip_space();
                // Needed because the loop reads *m_p at its top without a bounds check;
                // parse_array can leave that to parse_value.
                if (m_p == m_end)
                    return fail(UNEXPECTED_END, m_p);
            }
        }
        ++m_p;
        Node& node = m_nodes[index];
        node.count = count;
        node.end = static_cast<std::uint32_t>(m_nodes.size());
        return true;
    }

    // Reads the four hex digits after "\u" at m_p (which points at the 'u').
    bool read_unicode_escape(std::uint32_t& code_unit) {
        // Tests each position in turn, so a wrong character is reported in preference to the text
        // ending soon after it.
        for (int i = 1; i <= 4; ++i) {
            if (m_p + i >= m_end)
                return fail(UNEXPECTED_END, m_end);
            if (hex_value(m_p[i]) < 0)
                return fail(INVALID_UNICODE_ESCAPE, m_p + i);
        }
        code_unit = read_hex4(m_p + 1);
        // The 'u' and its four digits.
        m_p += 5;
        return true;
    }

    // Only checks the escape and moves past it; the character itself is produced later by decoded.
    bool parse_escape() {
        const char* backslash = m_p;
        ++m_p;
        if (m_p == m_end)
            return fail(UNEXPECTED_END, m_p);
        switch (*m_p) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                ++m_p;
                return true;
            case 'u':
                break;
            default:
                return fail(INVALID_ESCAPE, m_p);
        }
        std::uint32_t unit = 0;
        if (!read_unicode_escape(unit))
            return false;
        // A low surrogate is valid only as the second half of a pair, which is consumed below, so
        // one met here stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail(UNPAIRED_SURROGATE, backslash);
        if (unit < 0xD800 || unit > 0xDBFF)
            return true;
        // A high surrogate must be followed at once by an escaped low one.
        if (m_end - m_p < 2) {
            // Text that stops here or after a lone backslash could still have become a pair, so it
            // counts as cut short. Any other single character already rules the pair out.
            if (m_p == m_end || *m_p == '\\')
                return fail(UNEXPECTED_END, m_end);
            return fail(UNPAIRED_SURROGATE, backslash);
        }
        if (m_p[0] != '\\' || m_p[1] != 'u')
            return fail(UNPAIRED_SURROGATE, backslash);
        // Leaves the cursor on the 'u', where read_unicode_escape expects it.
        ++m_p;
        std::uint32_t low = 0;
        if (!read_unicode_escape(low))
            return false;
        if (low < 0xDC00 || low > 0xDFFF)
            return fail(UNPAIRED_SURROGATE, backslash);
        return true;
    }

    // Checks one multi-byte UTF-8 sequence at m_p (RFC 3629: no overlong
    // forms, no surrogates, nothing above U+10FFFF).
    bool parse_utf8() {
        const auto lead = static_cast<unsigned char>(*m_p);
        int length = 0;
        // The allowed range of the second byte, narrowed below for four lead bytes: after E0 it
        // starts at A0 and after F0 at 90, which excludes overlong forms; after ED it stops at 9F,
        // which excludes surrogates, and after F4 at 8F, which caps the code point.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall through to the error, as do
        // stray continuation bytes and leads above F4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return fail(INVALID_UTF8, m_p);
        }
        for (int i = 1; i < length; ++i) {
            if (m_p + i >= m_end)
                return fail(UNEXPECTED_END, m_end);
            const auto c = static_cast<unsigned char>(m_p[i]);
            // Only the second byte has a narrowed range; later ones may be any continuation byte.
            const bool in_range = i == 1 ? (c >= low && c <= high) : is_continuation(c);
            if (!in_range)
                return fail(INVALID_UTF8, m_p);
        }
        m_p += length;
        return true;
    }

    // Serves both keys and values, with the cursor on the opening quote. The node is added only
    // after the closing quote is found.
    bool parse_string() {
        ++m_p;  // opening quote
        const char* start = m_p;
        bool escaped = false;
        for (;;) {
            // Plain ASCII runs are the common case; stay in a tight loop.
            while (m_p != m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                    break;
                ++m_p;
            }
            if (m_p == m_end)
                return fail(UNEXPECTED_END, m_p);
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"')
                break;
            if (c == '\\') {
                // Remembered in the node so that raw_string can be used directly when nothing
                // needs decoding.
                escaped = true;
                if (!parse_escape())
                    return false;
            } else if (c < 0x20) {
                return fail(CONTROL_CHARACTER, m_p);
            } else if (!parse_utf8()) {
                return false;
            }
        }
        const std::uint32_t index = add(Kind::string);
        Node& node = m_nodes[index];
        node.flag = escaped;
        // The casts lose nothing, because parse refuses texts too long for 32-bit offsets. The
        // length is in raw bytes without the quotes, so an escape such as \n counts as two.
        node.text_offset = static_cast<std::uint32_t>(start - m_begin);
        node.text_length = static_cast<std::uint32_t>(m_p - start);
        ++m_p;  // closing quote
        return true;
    }

    // Checks the JSON grammar by hand before converting, because from_chars alone would also take
    // forms JSON forbids, such as 01 or "1.".
    bool parse_number() {
        const char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end)
            return fail(UNEXPECTED_END, m_p);
        if (*m_p == '0') {
            ++m_p;
            // A leading zero must stand alone before any fraction or exponent.
            if (m_p != m_end && is_digit(*m_p))
                return fail(INVALID_NUMBER, m_p);
        } else if (is_digit(*m_p)) {
            while (m_p != m_end && is_digit(*m_p))
                ++m_p;
        } else {
            return fail(INVALID_NUMBER, m_p);
        }
        const char* integer_end = m_p;
        bool integer = true;
        if (m_p != m_end && *m_p == '.') {
            integer = false;
            ++m_p;
            if (m_p == m_end)
                return fail(UNEXPECTED_END, m_p);
            if (!is_digit(*m_p))
                return fail(INVALID_NUMBER, m_p);
            while (m_p != m_end && is_digit(*m_p))
                ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            integer = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end)
                return fail(UNEXPECTED_END, m_p);
            if (!is_digit(*m_p))
                return fail(INVALID_NUMBER, m_p);
            while (m_p != m_end && is_digit(*m_p))
                ++m_p;
        }

        double value = 0.0;
        const char* digits = start + (negative ? 1 : 0);
        // The digit limit also keeps the int64 sum from overflowing. The sign is not counted.
        if (integer && static_cast<std::size_t>(integer_end - digits) <= FAST_INTEGER_DIGITS) {
            std::int64_t whole = 0;
            for (const char* d = digits; d != integer_end; ++d)
                whole = whole * 10 + (*d - '0');
            value = static_cast<double>(whole);
            // Negates the double, not the integer, so that -0 keeps its sign.
            if (negative)
                value = -value;
        } else {
            const auto [stop, code] = std::from_chars(start, m_p, value, std::chars_format::general);
            // from_chars leaves value untouched when out of range and does not say in which
            // direction, so overflows decides: 1e999 becomes infinity, 1e-999 zero and -1e999
            // negative infinity. None of these is a parse error; refusing infinity is up to the
            // caller.
            if (code == std::errc::result_out_of_range) {
                const std::string_view text(start, static_cast<std::size_t>(m_p - start));
                value = overflows(text) ? std::numeric_limits<double>::infinity() : 0.0;
                if (negative)
                    value = -value;
            } else if (code != std::errc() || stop != m_p) {
                return fail(INVALID_NUMBER, start);
            }
        }
        const std::uint32_t index = add(Kind::number);
        Node& node = m_nodes[index];
        node.number = value;
        // Records how the number was written, not its value: 8.0 and 8e0 are whole but leave this
        // false.
        node.flag = integer;
        return true;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // Belongs to the Document being built and is only borrowed here.
    std::vector<Node>& m_nodes;
    // Set together with m_error_at by fail, and read by error.
    const char* m_error = "";
    const char* m_error_at = nullptr;
};

std::expected<Document, std::string> parse(std::string_view text) {
    // Keeps offsets, lengths and node indexes within 32 bits; each node takes at least one
    // character of text, so the nodes can't outnumber the bytes.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(std::string(TOO_LARGE));
    Document document;
    document.m_text = text;
    // A header of the page holds about a dozen values; one allocation serves.
    document.m_nodes.reserve(16);
    Parser parser(text, document.m_nodes);
    if (!parser.parse_document())
        return std::unexpected(parser.error());
    return document;
}

// The bytes between the quotes, with escapes still undecoded. A value that isn't a string gives an
// empty view, the same as an empty string does, so callers that care must test the kind first.
std::string_view Value::raw_string() const {
    const Node& own = node();
    if (own.kind != Kind::string)
        return {};
    return m_document->text().substr(own.text_offset, own.text_length);
}

std::string Value::decoded() const {
    const std::string_view raw = raw_string();
    if (!has_escapes())
        return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out.push_back(raw[i]);
            continue;
        }
        const char kind = raw[++i];
        switch (kind) {
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                std::uint32_t unit = read_hex4(raw.data() + i + 1);
                // Moves to the last hex digit; the loop's own increment then steps past it.
                i += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // The parser guaranteed an escaped low surrogate follows.
                    const std::uint32_t low = read_hex4(raw.data() + i + 3);
                    // The second escape takes six characters, its digits starting three past the
                    // last digit of the first.
                    i += 6;
                    // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 +
                    // 0xF400 + 0x200, which is U+1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, unit);
                break;
            }
            default:
                out.push_back(kind);
                break;  // '"', '\\' and '/'
        }
    }
    return out;
}

bool Value::equals(std::string_view text) const {
    if (!is_string())
        return false;
    if (!has_escapes())
        return raw_string() == text;
    return decoded() == text;
}

// Keeps going after a match, so with duplicate keys a later member replaces an earlier one.
std::optional<Value> Value::find(std::string_view key) const {
    std::optional<Value> found;
    for_each_member([&](Value member_key, Value member_value) {
        if (member_key.equals(key))
            found = member_value;
    });
    return found;
}

}  // namespace penrook::core::json
