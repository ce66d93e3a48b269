// Must not compile: the settings library opens no other header of the shell.
#include "shell/PromptPane.h"
