/*
 * Keeps the properties in a vector searched from the front, so a name occurs at most once and the
 * items stay in the order of first writing.
 */
#include "export/writers/avi/MediaPropertyBag.h"

namespace velmor {

void CMediaPropertyBag::Write(const CStr& name, const CStr& value)
{
    for (auto& item : m_items) {
        if (item.first == name) {
            item.second = value;
            return;
        }
    }
    m_items.emplace_back(name, value);
}

bool CMediaPropertyBag::Read(const CStr& name, CStr& value) const
{
    for (const auto& item : m_items) {
        if (item.first == name) {
            value = item.second;
            return true;
        }
    }
    return false;
}

}  // namespace velmor
