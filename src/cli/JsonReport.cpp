/*
 * Builds one JSON object for a file's result, as text without a line end, which the caller has to
 * add. JsonReportLine passes paths, error and warnings through JsonString, which copies valid
 * UTF-8 and escapes other bytes one at a time, so input in any encoding still gives a well-formed
 * literal.
 */
#include "cli/JsonReport.h"

#include <cstdio>

namespace varnel {

namespace {

// The length of the valid UTF-8 sequence at the start of text, or 0.
size_t Utf8SequenceLength(std::string_view text) {
    // Text must not be empty, since the lead byte is read before any length check.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        // ASCII, stray continuation bytes and the leads C0, C1 and F5 to FF end here.
        return 0;
    }
    if (text.size() < length) return 0;
    // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the mask
    // 0x0F, so code goes from 0x2 to 0x82 to 0x20AC.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

const char* StatusWord(TFileOutcome outcome) {
    switch (outcome) {
        case TFileOutcome::Converted: return "converted";
        case TFileOutcome::Failed: return "failed";
        case TFileOutcome::Declined: return "kept";
        case TFileOutcome::Stopped: return "stopped";
        case TFileOutcome::NotStarted: break;
    }
    // Reached for NotStarted, and for a value outside the enumeration.
    return "not-started";
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = Utf8SequenceLength(text.substr(i));
            if (length == 0) {
                // The byte as a lone low surrogate, as a program that reads names as text and
                // writes them back as bytes keeps them: names that differ stay apart.
                char escaped[8];
                // c is at least 0x80 here, so the escape has six characters and fits the buffer
                // with its terminator.
                std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
                json += escaped;
                ++i;
            } else {
                json.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\n': json += "\\n"; break;
            case '\r': json += "\\r"; break;
            case '\t': json += "\\t"; break;
            default:
                // JSON demands the escape only below 0x20; DEL is escaped as well.
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    json += escaped;
                } else {
                    json += static_cast<char>(c);
                }
        }
        ++i;
    }
    return json + "\"";
}

std::string JsonReportLine(const std::string& source, const std::string& output, TFileOutcome outcome,
                           const std::string& error, const std::vector<std::string>& warnings) {
    std::string warningList;
    for (const std::string& warning : warnings) warningList += (warningList.empty() ? "" : ",") + JsonString(warning);
    // The status words are plain ASCII without quotes, so they go in without JsonString.
    return "{\"source\":" + JsonString(source) +
           ",\"output\":" + (outcome == TFileOutcome::Converted ? JsonString(output) : "null") +
           ",\"status\":\"" + StatusWord(outcome) + "\"" +
           ",\"error\":" + (outcome == TFileOutcome::Failed ? JsonString(error) : "null") + ",\"warnings\":[" +
           warningList + "]}";
}

}  // namespace varnel
