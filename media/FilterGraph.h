// CMediaFilter and CFilterGraph: the running side of the program's media graphs. A
// filter has pins (CMediaPin) and a state; the graph holds its filters, connects their
// pins, and moves them all between stopped, paused and running, the renderers before
// the sources on the way up and the sources first on the way down.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/MediaGraph.h"

namespace velmor {

enum class FilterState { Stopped = 0, Paused = 1, Running = 2 };

class CMediaFilter : public CGraphFilter {
public:
    FilterState GetState();
    // Moves the filter to the state; false, with the state left, when it cannot.
    bool SetState(FilterState state);
    // Sources start their streams when running; renderers take samples only then.
    virtual bool IsSource() const { return false; }

protected:
    // Called with the new and the old state; false refuses the change.
    virtual bool OnStateChange(FilterState to, FilterState from) = 0;

private:
    std::mutex m_stateLock;
    FilterState m_state = FilterState::Stopped;
};

class CFilterGraph final : public CGraphBuilder {
public:
    CFilterGraph() = default;
    CFilterGraph(const CFilterGraph&) = delete;
    CFilterGraph& operator=(const CFilterGraph&) = delete;
    // Stops the graph, breaks its connections and releases its filters.
    ~CFilterGraph();

    // The graph takes a reference; false for null or a filter already in it.
    bool AddFilter(CMediaFilter* filter);
    // Both pins must belong to filters of this graph and be CMediaPin of the right
    // directions; kHrOk, or kHrFail when the input refuses the output's type.
    HResult Connect(CGraphPin* output, CGraphPin* input) override;

    bool Run() { return Change(FilterState::Running); }
    bool Pause() { return Change(FilterState::Paused); }
    bool Stop() { return Change(FilterState::Stopped); }
    FilterState GetState();
    // Waits until the graph's state is the one asked for; false after timeoutMs.
    bool WaitForState(FilterState state, int32_t timeoutMs);
    int32_t GetFilterCount();

private:
    bool Change(FilterState state);
    bool Contains(CGraphFilter* filter);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CMediaFilter*> m_filters;  // each held with a reference
    FilterState m_state = FilterState::Stopped;
};

}  // namespace velmor
