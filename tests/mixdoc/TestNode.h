// A document kind for the tests of the object base and the pool: an int value with its
// own setter and one child that it owns and follows when it is assigned from an image.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "mixdoc/SpecAddrMap.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CTestNode : public CSpecObject, public CSpecListener {
public:
    CTestNode(CSpecObject* parent, int32_t kind, int32_t value = 0) : CSpecObject(parent, kind), m_value(value)
    {
        SendAttachEvent();
    }
    ~CTestNode() override { RefPtr_Release(m_child); }

    void OnSpecEvent(const CSpecEvent* event) override { OnEvent(event); }
    void OnEvent(const CSpecEvent* event) override
    {
        if (event->code == kSpecEvtAttach) ++m_attaches;
        else m_heard.push_back(event->code);
    }

    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override
    {
        if (!CSpecObject::Assign(other, map)) return 0;
        const auto* copy = static_cast<const CTestNode*>(other);
        m_value = copy->m_value;
        const CTestNode* child = map ? map->LookupAs(copy->m_child) : copy->m_child;
        if (m_child && child) m_child->Assign(child, map);
        return 1;
    }

    CTestNode* AddChild(int32_t kind, int32_t value = 0)
    {
        RefPtr_Release(m_child);
        m_child = SpecObject_New<CTestNode>(this, kind, value);
        return m_child;
    }

    void SetValue(int32_t value)
    {
        if (value == m_value) return;
        m_value = value;
        MarkChanged();
        Notify(kSpecEvtItemMoved);
    }

    int32_t m_value;
    CTestNode* m_child = nullptr;
    int m_attaches = 0;
    std::vector<int32_t> m_heard;  // codes delivered to OnEvent other than attach
};

// Releases a document object at the end of a scope.
struct SpecReleaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
template <class T>
using SpecRef = std::unique_ptr<T, SpecReleaser>;

// Records every event it hears; may run an action inside each call.
class CRecorder : public CSpecListener {
public:
    explicit CRecorder(SpecAffinity affinity = SpecAffinity::Direct) : CSpecListener(affinity) {}

    void OnSpecEvent(const CSpecEvent* event) override
    {
        events.emplace_back(event->code, event->source);
        if (action) action(event);
    }

    std::vector<std::pair<int32_t, CSpecObject*>> events;
    std::function<void(const CSpecEvent*)> action;
};

}  // namespace velmor
