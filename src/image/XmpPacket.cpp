/*
 * Edits XMP metadata as plain text, without parsing the XML: properties are found by their literal
 * prefixed names, as attributes or as elements. Both editing functions work on a string copy and
 * write it back only if something changed, so a packet without a match keeps its bytes.
 */
#include "image/XmpPacket.h"

#include <string>
#include <string_view>

namespace varnel {

namespace {

bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the value of the property whose name ends at `at` lies: inside the attribute's quotes
// or between the element's tags. False when the name is followed by neither.
bool ValueOf(const std::string& text, size_t at, size_t& start, size_t& end) {
    size_t i = at;
    while (i < text.size() && Space(text[i])) ++i;
    if (i < text.size() && text[i] == '=') {
        ++i;
        while (i < text.size() && Space(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
        // For ="6" the range holds just the 6. The search is for the same kind of quote that
        // opened the value.
        start = i + 1;
        end = text.find(text[i], start);
        return end != std::string::npos;
    }
    // Only a tag that closes right after the name is taken; an element with attributes of its own
    // gives false.
    if (i < text.size() && text[i] == '>') {
        start = i + 1;
        end = text.find('<', start);
        return end != std::string::npos;
    }
    return false;
}

std::string TextOf(const std::vector<uint8_t>& xmp) { return std::string(xmp.begin(), xmp.end()); }

}  // namespace

void SetXmpOrientation(std::vector<uint8_t>& xmp, int orientation) {
    constexpr std::string_view kName = "tiff:Orientation";
    std::string text = TextOf(xmp);
    const std::string value = std::to_string(orientation);
    bool changed = false;
    for (size_t at = text.find(kName); at != std::string::npos; at = text.find(kName, at + kName.size())) {
        const size_t nameEnd = at + kName.size();
        if (at > 0 && text[at - 1] == '/') continue;  // a closing tag
        // The match is only the start of a longer name.
        if (nameEnd < text.size() && NameChar(text[nameEnd])) continue;
        size_t start = 0;
        size_t end = 0;
        if (!ValueOf(text, nameEnd, start, end) || text.compare(start, end - start, value) == 0) continue;
        // Changes only text behind the name, so at stays valid for the next search.
        text.replace(start, end - start, value);
        changed = true;
    }
    if (changed) xmp.assign(text.begin(), text.end());
}

void DropXmpLocation(std::vector<uint8_t>& xmp) {
    constexpr std::string_view kPrefix = "exif:GPS";
    std::string text = TextOf(xmp);
    bool changed = false;
    size_t at = text.find(kPrefix);
    while (at != std::string::npos) {
        // Extends the prefix to the full name, such as exif:GPSLatitude, which the closing tag
        // must repeat.
        size_t nameEnd = at + kPrefix.size();
        while (nameEnd < text.size() && NameChar(text[nameEnd])) ++nameEnd;
        const std::string name = text.substr(at, nameEnd - at);
        size_t eraseFrom = at;
        // Stays npos when the match is neither an element nor an attribute, for example a closing
        // tag; the search then moves on past the name.
        size_t eraseTo = std::string::npos;
        if (at > 0 && text[at - 1] == '<') {
            // An element: up to its end, or through its closing tag.
            eraseFrom = at - 1;
            const size_t close = text.find('>', nameEnd);
            // Self-closing, so there is no closing tag to look for.
            if (close != std::string::npos && text[close - 1] == '/') {
                eraseTo = close + 1;
            } else if (close != std::string::npos) {
                const size_t closing = text.find("</" + name + ">", close);
                // Broken: every later search would run to the end as well.
                if (closing == std::string::npos) break;
                // The 3 counts the characters around the name in the closing tag.
                eraseTo = closing + name.size() + 3;
            }
        } else if (at > 0 && Space(text[at - 1])) {
            size_t start = 0;
            size_t end = 0;
            // ValueOf also accepts a name followed by a closing bracket; the character before
            // start tells that case from a quoted attribute. The spaces before the attribute go
            // with it, and end + 1 takes in the closing quote.
            if (ValueOf(text, nameEnd, start, end) && text[start - 1] != '>') {
                while (eraseFrom > 0 && Space(text[eraseFrom - 1])) --eraseFrom;
                eraseTo = end + 1;
            }
        }
        if (eraseTo == std::string::npos) {
            at = text.find(kPrefix, nameEnd);
            continue;
        }
        text.erase(eraseFrom, eraseTo - eraseFrom);
        changed = true;
        // The text has shifted left, so the search resumes where the cut was made; going on from
        // the old position could skip a property.
        at = text.find(kPrefix, eraseFrom);
    }
    if (changed) xmp.assign(text.begin(), text.end());
}

}  // namespace varnel
