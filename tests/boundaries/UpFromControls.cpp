// Must not compile: the controls reach the skin alone, never the shell's pictures of media.
#include "toolkit/GrobLabel.h"
#include "shell/framedraw/SkinImageFrame.h"
