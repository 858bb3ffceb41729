#pragma once
// Element texts of an XML header, found by plain search (no XML parsing: the first closing tag
// decides, letter case ignored), and escaping for writing.
#include <string>
#include <string_view>

namespace lumo {

std::string GetXmlTagValue(std::string_view source, std::string_view name);
// Decodes the five predefined entities and numeric character references; anything else stays.
std::string XmlDecode(std::string_view text);
// Escapes &, < and > (what element text needs to stay well-formed).
std::string XmlEscape(std::string_view text);
// GetXmlTagValue followed by XmlDecode: an element text as it goes into the model.
inline std::string GetXmlTagText(std::string_view source, std::string_view name)
{
    return XmlDecode(GetXmlTagValue(source, name));
}

} // namespace lumo
