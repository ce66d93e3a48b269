// Entry of the install controller Kestrane.
#include "installer/KestraneApp.h"

int main(int argc, char** argv) { return velmor::Kestrane_Main(argc, argv); }
