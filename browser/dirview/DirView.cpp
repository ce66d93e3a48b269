/*
 * Looks up a listed path by index, testing the range before the cast.
 */
#include "browser/dirview/DirView.h"

namespace velmor {

CStr CDirView::GetItem(int32_t index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[size_t(index)] : CStr();
}

}  // namespace velmor
