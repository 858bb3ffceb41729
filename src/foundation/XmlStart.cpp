/*
 * Classifies the beginning of a text by stepping over its prolog and looking at what follows. Both
 * public tests start from SkipProlog, whose result equal to the text's length means that nothing
 * follows or that a prolog part is unclosed; they then search for "<?xml" to tell a cut document
 * from a blank or foreign one.
 */
#include "foundation/XmlStart.h"

#include <string>

#include "foundation/moxtools.h"

namespace lumo {

namespace {
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }


// Past the byte-order mark, blanks, the declaration and comments; text.size() when one of them
// is not closed.
size_t SkipProlog(std::string_view text)
{
    size_t p = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (true) {
        while (p < text.size() && IsXmlSpace(text[p]))
            ++p;
        const std::string_view rest = text.substr(p);
        size_t end;
        if (rest.substr(0, 2) == "<?")
            end = rest.find("?>");
        else if (rest.substr(0, 4) == "<!--")
            end = rest.find("-->");
        else
            return p;
        if (end == std::string_view::npos)
            return text.size();
        // rest[1] tells the two forms apart: "?>" is two bytes long, "-->" three. For "<?xml?><a>"
        // end is 5, so p becomes 7, the start of "<a>".
        p += end + (rest[1] == '?' ? 2 : 3);
    }
}
} // namespace

TXmlStart XmlRootStart(std::string_view text, std::string_view root)
{
    const std::string tag = "<" + std::string(root);
    const std::string_view rest = text.substr(SkipProlog(text));
    if (rest.empty()) // nothing but a prolog: a document cut right after its declaration?
        return FindNoCase(text, "<?xml") != std::string_view::npos ? xsIncomplete : xsForeign;
    // Even the full tag is incomplete without the byte after it: "<Tab" may still grow into
    // "<Table".
    if (rest.size() <= tag.size())
        return SameTextAscii(rest, std::string_view(tag).substr(0, rest.size())) ? xsIncomplete : xsForeign;
    if (!SameTextAscii(rest.substr(0, tag.size()), tag))
        return xsForeign;
    const char next = rest[tag.size()];
    return next == '>' || next == '/' || IsXmlSpace(next) ? xsRoot : xsForeign;
}

bool LooksLikeXml(std::string_view text)
{
    const size_t p = SkipProlog(text);
    return p < text.size() ? text[p] == '<' : FindNoCase(text, "<?xml") != std::string_view::npos;
}

} // namespace lumo
