/*
 * Looks up a drag's data by MIME type, with null data counting as having no format, and ties a
 * drop target to its window's record, where the drag in progress is kept too.
 */
#include "platform/window/WinDragDrop.h"

#include "platform/window/WinInternal.h"

namespace velmor {

bool DragData_HasFormat(const WinDragData* data, std::string_view mimeType)
{
    return data && data->mime && data->mime->hasFormat(QString::fromUtf8(mimeType.data(), qsizetype(mimeType.size())));
}

std::string DragData_GetBytes(const WinDragData* data, std::string_view mimeType)
{
    if (!DragData_HasFormat(data, mimeType)) return {};
    QByteArray bytes = data->mime->data(QString::fromUtf8(mimeType.data(), qsizetype(mimeType.size())));
    return std::string(bytes.constData(), size_t(bytes.size()));
}

bool Win_RegisterDropTarget(WindowId window, WinDropTarget* target)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // A drag in progress ends for the target that saw it enter.
    if (record->drag && record->dropTarget && record->dropTarget != target) {
        // Cleared before the call, so that a target registering again from its DragLeave finds no
        // drag here and is not told twice.
        record->drag.reset();
        record->dropTarget->DragLeave();
    }
    record->dropTarget = target;
    record->widget->setAcceptDrops(target != nullptr);
    return true;
}

}  // namespace velmor
