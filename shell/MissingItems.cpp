/*
 * Builds the window's caption and its list text, trimming a copy of each name so that the caller's
 * array stays unchanged.
 */
#include "shell/MissingItems.h"

namespace velmor {

CStr MissingItems_Caption(const CStr& documentName)
{
    CStr caption;
    caption.Format(u"Missing items from %s", documentName.GetString());
    return caption;
}

CStr MissingItems_ListText(const CStrArray& names)
{
    CStr text;
    for (const CStr& name : names) {
        CStr trimmed = name;
        trimmed.Trim();
        text += trimmed.GetString();
        text += u"\r\n";
    }
    return text;
}

}  // namespace velmor
