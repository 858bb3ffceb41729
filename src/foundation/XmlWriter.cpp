/*
 * Builds a document by appending to one string, with a stack of open element names from which
 * Close takes its end tags. Names are written unescaped, so callers must pass valid ones.
 */
#include "foundation/XmlWriter.h"

#include "foundation/moxtools.h"

namespace lumo {

void TXmlWriter::Line(std::string_view a, std::string_view b, std::string_view c)
{
    FText.append(a).append(b).append(c).append("\r\n");
}

void TXmlWriter::Declaration() { Line("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"); }

void TXmlWriter::Open(std::string_view name)
{
    Line("<", name, ">");
    FOpen.emplace_back(name);
}

void TXmlWriter::Close()
{
    if (FOpen.empty())
        return;
    Line("</", FOpen.back(), ">");
    FOpen.pop_back();
}

void TXmlWriter::Element(std::string_view name, std::string_view text)
{
    FText.append("<").append(name).append(">");
    FText.append(XmlEscape(text));
    FText.append("</").append(name).append(">\r\n");
}

// The text is moved out, so this call comes last.
std::string TXmlWriter::Finish()
{
    while (!FOpen.empty())
        Close();
    return std::move(FText);
}

} // namespace lumo
