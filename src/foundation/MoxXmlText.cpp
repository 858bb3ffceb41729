/*
 * Picks element texts out of XML by string search and translates between escaped and plain text.
 * Reading goes from GetXmlTagValue, which returns the raw text between two tags, to XmlDecode;
 * XmlEscape serves the writing side. Malformed input raises no error: a missing opening tag gives
 * an empty string, and an unknown reference stays as written.
 */
#include "foundation/MoxXmlText.h"

#include <charconv>

#include "foundation/MoxText.h"
#include "foundation/MoxUtf8.h"

namespace lumo {

std::string GetXmlTagValue(std::string_view source, std::string_view name)
{
    std::string close = "</";
    close.append(name).append(">");
    std::string open = "<";
    open.append(name).append(">");
    size_t c = FindNoCase(source, close);
    // Cutting at the closing tag first keeps the search for the opening tag from running into a
    // later element. Without a closing tag the value extends to the end of source.
    if (c != std::string_view::npos)
        source = source.substr(0, c);
    size_t o = FindNoCase(source, open);
    if (o == std::string_view::npos)
        return {};
    return std::string(source.substr(o + open.size()));
}

std::string XmlDecode(std::string_view text)
{
    size_t amp = text.find('&');
    if (amp == std::string_view::npos)
        return std::string(text);
    std::string out(text.substr(0, amp));
    out.reserve(text.size());
    size_t i = amp;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        size_t semi = text.find(';', i + 1);
        // Limits a reference to 11 characters between & and the semicolon, so a bare & in running
        // text is not paired with a distant one.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += c;
            ++i;
            continue;
        }
        std::string_view ent = text.substr(i + 1, semi - i - 1);
        bool done = true;
        if (ent == "amp")
            out += '&';
        else if (ent == "lt")
            out += '<';
        else if (ent == "gt")
            out += '>';
        else if (ent == "apos")
            out += '\'';
        else if (ent == "quot")
            out += '"';
        else if (ent.size() >= 2 && ent[0] == '#') {
            uint32_t cp = 0;
            std::from_chars_result r{};
            if (ent[1] == 'x' || ent[1] == 'X')
                r = std::from_chars(ent.data() + 2, ent.data() + ent.size(), cp, 16);
            else
                r = std::from_chars(ent.data() + 1, ent.data() + ent.size(), cp, 10);
            // The whole reference must be digits, so "#12z" is refused, as are zero, surrogates
            // and values past 0x10FFFF, which AppendUtf8 would not catch. "&#x20AC;" passes and
            // adds three bytes.
            if (r.ec == std::errc() && r.ptr == ent.data() + ent.size() && cp > 0 && cp <= 0x10FFFF &&
                !(cp >= 0xD800 && cp <= 0xDFFF) && ent.size() > (ent[1] == 'x' || ent[1] == 'X' ? 2u : 1u))
                AppendUtf8(out, cp);
            else
                done = false;
        } else {
            done = false;
        }
        if (done) {
            // Continues behind the semicolon without looking at the output again: "&amp;lt;"
            // yields "&lt;", not "<".
            i = semi + 1;
        } else {
            // Only the & is copied; the characters after it go through the loop as usual.
            out += c;
            ++i;
        }
    }
    return out;
}

// Quotes pass unchanged, and an & that already starts a reference is escaped again.
std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace lumo
