#include "media/ImageDecoder.h"

namespace velmor {

void CImageDecoder::SetToolName(const CStr& make, const CStr& model, const CStr& software)
{
    // Inner double spaces stay where the middle text is empty.
    CStr tool;
    tool.Format(u"%s %s %s", make.GetString(), model.GetString(), software.GetString());
    tool.Trim();
    m_tags.SetToolName(tool);
}

}  // namespace velmor
