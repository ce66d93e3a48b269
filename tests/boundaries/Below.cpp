// Compiles: the headers of what the probe links.
#include "analysis/ParseJob.h"
#include "foundation/Str.h"
#include "shell/settings/Registry.h"
