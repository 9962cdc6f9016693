// A small strict JSON reader (RFC 8259) for the core packet's header.
//
// The whole text is parsed into one flat array of nodes in document order: a
// container is followed by its members, and every node records the index just
// past its own subtree, so moving to the next sibling is a single jump and the
// reader needs no per-value allocation. Strings are kept as views into the
// text (escapes are validated while parsing and decoded only when asked for),
// so the text must outlive the document.
//
// Rules: exactly one value, optionally surrounded by spaces, tabs, carriage
// returns and line feeds; at most 128 nested arrays and objects; strings must
// be valid UTF-8 with well-formed escapes (no unpaired surrogates). Numbers
// are read as 64-bit floats; one too large for a float reads as an infinity,
// one too small as zero. A fault is described as "<what> at line L column C",
// both counted from 1; columns count characters, lines end at line feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penrook::core::json {

inline constexpr std::size_t MAX_NESTING = 128;

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

struct Node {
    Kind kind = Kind::null;
    bool flag = false;              // boolean: its value; number: written as an
                                    // integer (no fraction, no exponent); string:
                                    // contains escape sequences
    std::uint32_t end = 0;          // index just past this node's subtree
    std::uint32_t count = 0;        // array: elements; object: members
    std::uint32_t text_offset = 0;  // string: raw text between the quotes
    std::uint32_t text_length = 0;
    double number = 0.0;
};

class Document;

class Value {
public:
    Value(const Document& document, std::uint32_t index) : m_document(&document), m_index(index) {}

    Kind kind() const { return node().kind; }
    bool is_null() const { return kind() == Kind::null; }
    bool is_boolean() const { return kind() == Kind::boolean; }
    bool is_number() const { return kind() == Kind::number; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    bool boolean() const { return node().flag; }
    double number() const { return node().number; }
    // True for a number written without fraction or exponent ("12", "-0").
    bool is_integer_literal() const { return is_number() && node().flag; }

    // Strings: the text between the quotes as written, and whether it holds
    // escapes. decoded() resolves escapes; equals() compares decoded text.
    std::string_view raw_string() const;
    bool has_escapes() const { return is_string() && node().flag; }
    std::string decoded() const;
    bool equals(std::string_view text) const;

    // Number of array elements or object members; 0 for anything else.
    std::size_t size() const { return node().count; }

    // Objects: the value of the member with that key. A key written more than
    // once takes its last value, as most readers do.
    std::optional<Value> find(std::string_view key) const;

    class ElementIterator;
    struct ElementRange;
    // Arrays: the elements in order. Objects: the member values in order.
    ElementRange elements() const;

    // Objects: the members' keys and values, in order.
    template <typename Visit>
    void for_each_member(Visit&& visit) const;

    std::uint32_t index() const { return m_index; }

private:
    const Node& node() const;
    const Document* m_document;
    std::uint32_t m_index;
};

class Document {
public:
    Value root() const { return Value(*this, 0); }
    const std::vector<Node>& nodes() const { return m_nodes; }
    std::string_view text() const { return m_text; }

private:
    friend class Parser;
    friend std::expected<Document, std::string> parse(std::string_view text);
    std::string_view m_text;
    std::vector<Node> m_nodes;
};

// Parses text as one JSON value; on a fault, answers its description with its
// position.
std::expected<Document, std::string> parse(std::string_view text);

inline const Node& Value::node() const {
    return m_document->nodes()[m_index];
}

class Value::ElementIterator {
public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;

    ElementIterator(const Document& document, std::uint32_t index, bool skip_keys)
        : m_document(&document), m_index(index), m_skip_keys(skip_keys) {}

    Value operator*() const { return Value(*m_document, m_index + (m_skip_keys ? 1 : 0)); }
    ElementIterator& operator++() {
        const auto& nodes = m_document->nodes();
        m_index = m_skip_keys ? nodes[m_index + 1].end : nodes[m_index].end;
        return *this;
    }
    ElementIterator operator++(int) {
        auto previous = *this;
        ++*this;
        return previous;
    }
    bool operator==(const ElementIterator& other) const { return m_index == other.m_index; }

private:
    const Document* m_document;
    std::uint32_t m_index;
    bool m_skip_keys;
};

struct Value::ElementRange {
    ElementIterator first;
    ElementIterator last;
    ElementIterator begin() const { return first; }
    ElementIterator end() const { return last; }
};

inline Value::ElementRange Value::elements() const {
    const Node& own = node();
    const bool container = own.kind == Kind::array || own.kind == Kind::object;
    const std::uint32_t first = container ? m_index + 1 : own.end;
    const bool skip_keys = own.kind == Kind::object;
    return {ElementIterator(*m_document, first, skip_keys), ElementIterator(*m_document, own.end, skip_keys)};
}

template <typename Visit>
void Value::for_each_member(Visit&& visit) const {
    if (!is_object())
        return;
    const auto& nodes = m_document->nodes();
    for (std::uint32_t key = m_index + 1; key < nodes[m_index].end; key = nodes[key + 1].end) {
        visit(Value(*m_document, key), Value(*m_document, key + 1));
    }
}

}  // namespace penrook::core::json
