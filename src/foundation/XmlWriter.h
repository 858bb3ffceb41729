#pragma once
// Writes the XML text of a file header the way the QVD and QVX headers are laid out: one tag or
// element a line, every line ended by CR LF, no indentation.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class TXmlWriter {
public:
    // The declaration line a header starts with.
    void Declaration();
    // Opens an element that holds further elements; Close ends the innermost one still open.
    void Open(std::string_view name);
    void Close();
    // An element holding text, escaped. An empty text still gets both tags: readers of these
    // headers expect <Name></Name>, not <Name/>.
    void Element(std::string_view name, std::string_view text);
    // Whole numbers; a bool is refused, as the headers spell it "true" or "false".
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void Element(std::string_view name, T value)
    {
        Element(name, std::string_view(std::to_string(value)));
    }
    // The text so far, every element still open closed.
    std::string Finish();

private:
    void Line(std::string_view a, std::string_view b = {}, std::string_view c = {});

    std::string FText;
    std::vector<std::string> FOpen;
};

} // namespace lumo
