/*
 * Moves a set of media filters between stopped, paused and running as one unit. Run, Pause and
 * Stop meet in Change, which asks the filters one by one through SetState, where a filter's
 * OnStateChange may refuse. m_lock guards the graph's filter list and state, while a filter guards
 * its own state with a lock of its own. Pins can be connected only while the graph is stopped and
 * after both their filters were added.
 */
#include "media/FilterGraph.h"

#include <chrono>

#include "foundation/DataStream.h"
#include "media/MediaPin.h"

namespace velmor {

FilterState CMediaFilter::GetState()
{
    std::lock_guard lock(m_stateLock);
    return m_state;
}

bool CMediaFilter::SetState(FilterState state)
{
    std::lock_guard lock(m_stateLock);
    if (state == m_state) return true;
    // OnStateChange runs with m_stateLock held, so an implementation that calls GetState or
    // SetState on its own filter would lock a non-recursive mutex twice.
    if (!OnStateChange(state, m_state)) return false;
    m_state = state;
    return true;
}

CFilterGraph::~CFilterGraph()
{
    Stop();
    // Connections are broken in a loop of their own, before the first filter is released, so that
    // Disconnect still finds the filters at both ends held by the graph.
    for (CMediaFilter* filter : m_filters) {
        for (int32_t i = 0;; ++i) {
            CGraphPin* pin = filter->GetPin(i);
            if (!pin) break;
            if (auto* media = dynamic_cast<CMediaPin*>(pin)) media->Disconnect();
            pin->Release();
        }
    }
    for (CMediaFilter* filter : m_filters) filter->Release();
}

bool CFilterGraph::AddFilter(CMediaFilter* filter)
{
    if (!filter || Contains(filter)) return false;
    filter->AddRef();
    // Contains takes m_lock itself, so the lock is taken here only after it has returned.
    std::lock_guard lock(m_lock);
    m_filters.push_back(filter);
    return true;
}

bool CFilterGraph::Contains(CGraphFilter* filter)
{
    std::lock_guard lock(m_lock);
    for (CMediaFilter* f : m_filters)
        if (f == filter) return true;
    return false;
}

HResult CFilterGraph::Connect(CGraphPin* output, CGraphPin* input)
{
    auto* out = dynamic_cast<CMediaPin*>(output);
    auto* in = dynamic_cast<CMediaPin*>(input);
    if (!out || !in) return kHrFail;
    CGraphFilter* a = out->GetFilter();
    CGraphFilter* b = in->GetFilter();
    const bool ours = Contains(a) && Contains(b);
    a->Release();
    b->Release();
    if (!ours || GetState() != FilterState::Stopped) return kHrFail;
    return out->ConnectTo(*in) ? kHrOk : kHrFail;
}

FilterState CFilterGraph::GetState()
{
    std::lock_guard lock(m_lock);
    return m_state;
}

int32_t CFilterGraph::GetFilterCount()
{
    std::lock_guard lock(m_lock);
    return int32_t(m_filters.size());
}

bool CFilterGraph::Change(FilterState state)
{
    // Working on a copy leaves m_lock free while the filters change state, so a filter may call
    // the graph's GetState meanwhile.
    std::vector<CMediaFilter*> filters;
    {
        std::lock_guard lock(m_lock);
        filters = m_filters;
    }
    // Upwards the renderers are ready before the first sample comes; downwards the
    // sources stop delivering before the renderers stop taking.
    const bool up = state > GetState();
    bool ok = true;
    for (int pass = 0; pass < 2; ++pass) {
        const bool sources = up ? pass == 1 : pass == 0;
        for (CMediaFilter* filter : filters)
            if (filter->IsSource() == sources && !filter->SetState(state)) ok = false;
    }
    if (!ok && state != FilterState::Stopped) {
        // A filter that cannot follow leaves the whole graph stopped, not half running.
        for (CMediaFilter* filter : filters)
            if (filter->IsSource()) filter->SetState(FilterState::Stopped);
        for (CMediaFilter* filter : filters) filter->SetState(FilterState::Stopped);
        state = FilterState::Stopped;
    }
    {
        std::lock_guard lock(m_lock);
        m_state = state;
    }
    m_changed.notify_all();
    return ok;
}

bool CFilterGraph::WaitForState(FilterState state, int32_t timeoutMs)
{
    std::unique_lock lock(m_lock);
    // The state is tested before the first wait, so a state already reached returns at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_state == state; });
}

}  // namespace velmor
