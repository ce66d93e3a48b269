// CSpecHold: references on objects of a mix held across a nested loop (a message box, a
// menu), during which an undo or another view may take them out of the mix, or the
// mix's window may close. The document and the held objects stay readable; whether
// they still belong to the mix is asked again afterwards.
#pragma once

#include <vector>

#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CSpecEffect;
class CSpecLane;

class CSpecHold {
public:
    explicit CSpecHold(CSpecObject* document) : m_document(document)
    {
        if (m_document) m_document->AddRef();
    }
    CSpecHold(const CSpecHold&) = delete;
    CSpecHold& operator=(const CSpecHold&) = delete;
    ~CSpecHold()
    {
        Clear();
        if (m_document) m_document->Release();
    }
    // Null is ignored.
    void Add(CSpecObject* object)
    {
        if (!object) return;
        object->AddRef();
        m_held.push_back(object);
    }
    // The last reference may free an object into the document's pool: under its lock.
    void Clear()
    {
        if (m_held.empty()) return;
        CSpecLock lock(kSpecLockBoth, m_document);
        for (CSpecObject* object : m_held) object->Release();
        m_held.clear();
    }

private:
    CSpecObject* m_document;
    std::vector<CSpecObject*> m_held;
};

// Whether the effect is one of the lane's lane effects.
bool TimelineHold_LaneHoldsEffect(CSpecLane* lane, const CSpecEffect* effect);

}  // namespace velmor
