// Must not compile: linking the shell's main library opens none of the library folders
// inside shell/, so the start above it stays out of reach.
#include "shell/appstart/MainFrame.h"
