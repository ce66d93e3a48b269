// The data of a drag over one of our windows, read as an offer by MIME type, so that
// code below the window layer (clipboard pastes) takes drops and the clipboard alike.
#pragma once

#include "platform/clipboard/ClipData.h"
#include "platform/window/WinDragDrop.h"

namespace velmor {

class WinDragOffer final : public ClipOffer {
public:
    // The data must stay valid while the offer is used (WinDragDrop.h).
    explicit WinDragOffer(const WinDragData* data) : m_data(data) {}

    bool HasFormat(std::string_view mimeType) const override { return DragData_HasFormat(m_data, mimeType); }
    bool GetBytes(std::string_view mimeType, std::string& bytes) const override
    {
        if (!HasFormat(mimeType)) return false;
        bytes = DragData_GetBytes(m_data, mimeType);
        return true;
    }

private:
    const WinDragData* m_data;
};

}  // namespace velmor
