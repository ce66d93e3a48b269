// The process's one chain of render and conversion jobs: one step of one job runs at a
// time and the jobs advance in turn. Made at program start, ended at exit.
#pragma once

namespace velmor {

class CThreadDaisyChain;

// Creates the chain (thread level 3); true when it exists.
bool RenderJobChain_Init();
// Ends the chain; its jobs must have been closed.
void RenderJobChain_Kill();
// Null before RenderJobChain_Init and after RenderJobChain_Kill.
CThreadDaisyChain* RenderJobChain_Get();

}  // namespace velmor
