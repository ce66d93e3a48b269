// Entry of the install controller Kestrane. The command line is not read.
#include "installer/KestraneApp.h"

int main() { return velmor::Kestrane_Run(); }
