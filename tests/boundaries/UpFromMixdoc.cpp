// Must not compile: the document model reads the target frame-size table, never the writers.
#include "export/EncoderMgr.h"
