#pragma once
// Whether a file's first bytes open an XML document with a given root element: the test that
// keeps a file of another kind from being read as a table.
#include <string_view>

namespace lumo {

enum TXmlStart {
    xsRoot,       // the root element opens, after an optional byte-order mark, declaration, comments
    xsIncomplete, // the text stops before the root element's name is complete
    xsForeign     // something else
};

// root is matched ignoring case and may carry attributes.
TXmlStart XmlRootStart(std::string_view text, std::string_view root);
// The text opens as XML of any kind (a declaration, or an element after the prolog).
bool LooksLikeXml(std::string_view text);

} // namespace lumo
