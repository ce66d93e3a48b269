// Must not compile: analysis lies below the document model.
#include "mixdoc/SpecObject.h"
