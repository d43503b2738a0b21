/*
 * XmlReader walks a borrowed string with the cursor i_. document() skips leading misc, reads one
 * root through the recursive element(), and then requires the rest to be misc only. element()
 * reads the name and attributes, whose values come from chars(quote), and then content: text from
 * chars('<') alternating with comments, processing instructions and child elements, until the
 * matching close tag. XmlElement owns the resulting tree, and all() walks it depth-first in
 * preorder. Each failure throws with the byte offset i_.
 */
#pragma once
// A small, strict XML reader for tests of written documents: elements, attributes, text, the five
// predefined entities and character references; the declaration, comments and processing
// instructions are skipped. Anything not well-formed (an unclosed or crossed tag, a bare < or &
// in text, an unquoted or repeated attribute, a control character) throws.

#include <cctype>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace delist::test {

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // the element's own text, entities resolved
    std::vector<XmlElement> children;

    // A missing attribute and an empty one both give an empty string.
    std::string attribute(const std::string& key) const {
        const auto found = attributes.find(key);
        return found == attributes.end() ? std::string{} : found->second;
    }
    // The element and its descendants named name (and of class css_class when given), in
    // document order.
    std::vector<const XmlElement*> all(const std::string& element,
                                       const std::string& css_class = {}) const {
        std::vector<const XmlElement*> found;
        collect(element, css_class, found);
        return found;
    }

  private:
    void collect(const std::string& element, const std::string& css_class,
                 std::vector<const XmlElement*>& found) const {
        // The class is compared with the whole attribute value, so class="a b" does not match "a".
        if (name == element && (css_class.empty() || attribute("class") == css_class))
            found.push_back(this);
        for (const XmlElement& child : children) child.collect(element, css_class, found);
    }
};

class XmlReader {
  public:
    explicit XmlReader(const std::string& text) : s_(text) {}

    XmlElement document() {
        skip_misc();
        if (!at("<")) fail("no root element");
        XmlElement root = element();
        skip_misc();
        if (i_ != s_.size()) fail("content after the root element");
        return root;
    }

  private:
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error("XML at " + std::to_string(i_) + ": " + why);
    }
    // At the end of the text this is false, since the remaining part is empty.
    bool at(const char* prefix) const {
        return s_.compare(i_, std::char_traits<char>::length(prefix), prefix) == 0;
    }
    void skip_space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    void skip_past(const char* end) {
        const auto found = s_.find(end, i_);
        if (found == std::string::npos) fail(std::string("no ") + end);
        i_ = found + std::char_traits<char>::length(end);
    }
    void skip_misc() {
        for (;;) {
            skip_space();
            if (at("<?")) {
                skip_past("?>");
            } else if (at("<!--")) {
                skip_past("-->");
            } else {
                return;
            }
        }
    }
    static bool name_char(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
               c == '.' || static_cast<unsigned char>(c) >= 0x80;
    }
    std::string name() {
        const std::size_t start = i_;
        while (i_ < s_.size() && name_char(s_[i_])) ++i_;
        // An empty name, or one starting with a digit or '-', fails.
        if (i_ == start || std::isdigit(static_cast<unsigned char>(s_[start])) || s_[start] == '-')
            fail("a name expected");
        return s_.substr(start, i_ - start);
    }
    // Encodes one code point as UTF-8. For example, 0xE9 gives 0xC3 (0xC0 | 3) and then 0xA9 (0x80
    // | 0x29).
    static void append_utf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    // Character data up to one of the stop characters, entities resolved.
    std::string chars(char stop) {
        std::string out;
        // '<' always stops the scan, so in an attribute value it ends the value early and the
        // caller reports it.
        while (i_ < s_.size() && s_[i_] != stop && s_[i_] != '<') {
            const char c = s_[i_];
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') fail("a control character");
            if (c != '&') {
                out += c;
                ++i_;
                continue;
            }
            const auto end = s_.find(';', i_);
            // An entity must close with ';' within ten bytes of its '&', so "&#x1F600;" (eight)
            // passes.
            if (end == std::string::npos || end - i_ > 10) fail("an unfinished entity");
            const std::string entity = s_.substr(i_ + 1, end - i_ - 1);
            static const std::map<std::string, char> named = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            if (const auto found = named.find(entity); found != named.end()) {
                out += found->second;
            } else if (entity.size() > 1 && entity[0] == '#') {
                // Only a lowercase x marks hex: "&#65;" and "&#x41;" both give 'A'.
                const bool hex = entity[1] == 'x';
                append_utf8(out, static_cast<std::uint32_t>(std::stoul(entity.substr(hex ? 2 : 1),
                                                                       nullptr, hex ? 16 : 10)));
            } else {
                fail("an unknown entity " + entity);
            }
            i_ = end + 1;
        }
        return out;
    }
    XmlElement element() {
        ++i_;  // <
        XmlElement e;
        e.name = name();
        for (;;) {
            // Remembered so that an attribute directly after the name or the previous value, with
            // no space, fails.
            const std::size_t before = i_;
            skip_space();
            if (at("/>")) {
                i_ += 2;
                return e;
            }
            if (at(">")) {
                ++i_;
                break;
            }
            if (i_ == before) fail("space expected before an attribute");
            const std::string key = name();
            skip_space();
            if (!at("=")) fail("= expected");
            ++i_;
            skip_space();
            if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\''))
                fail("a quoted value expected");
            const char quote = s_[i_++];
            std::string value = chars(quote);
            if (i_ >= s_.size() || s_[i_] != quote) fail("< in an attribute value");
            ++i_;
            // emplace keeps the first value and returns false for a key already present.
            if (!e.attributes.emplace(key, std::move(value)).second) fail("a repeated attribute");
        }
        for (;;) {
            // The text pieces around children are concatenated, so "<a>x<b/>y</a>" gives a the
            // text "xy" and loses where b stood.
            e.text += chars('<');
            if (i_ >= s_.size()) fail("unclosed <" + e.name + ">");
            if (at("</")) {
                i_ += 2;
                // Whitespace is allowed between the closing name and '>', but not before the name.
                if (name() != e.name) fail("</...> does not close <" + e.name + ">");
                skip_space();
                if (!at(">")) fail("> expected");
                ++i_;
                return e;
            }
            if (at("<!--")) {
                skip_past("-->");
            } else if (at("<?")) {
                skip_past("?>");
            } else {
                e.children.push_back(element());
            }
        }
    }

    // Only a reference: the text must outlive the reader. parse_xml keeps it alive by using the
    // reader within the caller's call.
    const std::string& s_;
    std::size_t i_ = 0;
};

inline XmlElement parse_xml(const std::string& text) {
    return XmlReader(text).document();
}

}  // namespace delist::test
