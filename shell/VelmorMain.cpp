// Program entry of VelmorPC.
#include "shell/appstart/AppStart.h"

int main(int argc, char** argv) { return velmor::App_Main(argc, argv); }
