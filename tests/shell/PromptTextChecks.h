// What makes a help-prompt text a placeholder rather than a description: a bare control
// class name, "<name> <class>" ("Paste button"), a title made as "<tooltip> of the <owner>"
// or "<name> command", or the generated blurb sentences.
#pragma once

#include <string>

namespace velmor::test {

// Why the tooltip is no real text, or empty when it is one.
inline std::string TooltipFault(const std::string& tip)
{
    if (tip.empty()) return "empty";
    if (tip.find_first_of("\r\n") != std::string::npos) return "more than one line";
    if (tip.size() > 80) return "longer than a line";
    std::string lower;
    for (char c : tip) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char* bare : {"tab", "pane", "view", "window", "button", "label", "toolbar", "ruler", "area", "title",
                             "progress", "dial", "slider", "list"})
        if (lower == bare) return "a class name";
    for (const char* kind : {" button", " dial", " slider", " fader", " text box", " drop-down list", " check box",
                             " label", " command"}) {
        const std::string k(kind);
        if (lower.size() > k.size() && lower.compare(lower.size() - k.size(), k.size(), k) == 0)
            return "a name and its control class";
    }
    return "";
}

inline std::string TitleFault(const std::string& tip, const std::string& title)
{
    if (title.empty()) return "empty";
    if (title.rfind(tip + " of the ", 0) == 0) return "made from the tooltip";
    if (title.size() > 8 && title.compare(title.size() - 8, 8, " command") == 0) return "a name and \"command\"";
    return "";
}

inline std::string BlurbFault(const std::string& blurb)
{
    if (blurb.find_first_not_of(" \r\n\t") == std::string::npos) return "empty";
    for (const char* made : {"Hover over any other control to read about it", "Click this button to use",
                             "Move the mouse over its controls to read what each of them does"})
        if (blurb.find(made) != std::string::npos) return "a generated sentence";
    return "";
}

}  // namespace velmor::test
