// The module "Maintenance" as the module chain runs it: the cache dialog's host (renders,
// uploads, the open documents and their reload) is connected before the module starts
// and let go after it ends.
#pragma once

namespace velmor {

struct StartParams;

bool InitMaintenance(const StartParams& params);
void KillMaintenance();

}  // namespace velmor
