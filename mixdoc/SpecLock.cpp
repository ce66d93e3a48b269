/*
 * Enters and leaves the sections of an object's tree, keeping their record referenced meanwhile.
 */
#include "mixdoc/SpecLock.h"

#include "mixdoc/SpecObject.h"

namespace velmor {

CSpecLock::CSpecLock(int32_t mode, CSpecObject* object) : m_record(object ? object->GetLockRecord() : nullptr)
{
    if (!m_record) return;
    m_record->AddRef();
    // Always audio before video, so that two guards never wait for each other.
    if (mode == kSpecLockAudio || mode == kSpecLockBoth) {
        m_record->GetAudioSection().Enter();
        m_holdsAudio = true;
    }
    // Mode 4 arrives here already holding audio; modes 1 to 3 take video alone.
    if (mode >= 1 && mode <= kSpecLockBoth) {
        m_record->GetVideoSection().Enter();
        m_holdsVideo = true;
    }
}

void CSpecLock::Unlock()
{
    if (!m_record) return;
    if (m_holdsVideo) m_record->GetVideoSection().Leave();
    if (m_holdsAudio) m_record->GetAudioSection().Leave();
    m_holdsAudio = m_holdsVideo = false;
    // Released last: the sections are members of the record, and this may be its final reference.
    RefPtr_Release(m_record);
}

}  // namespace velmor
