// Drovik, the network-scan helper: started by the drive monitor with "/NetworkScan", it
// reports the mounted network file systems over the monitor's socket.
#include <unistd.h>

#include "browser/monitor/NetScanPipe.h"
#include "foundation/Str.h"
#include "foundation/SysTimer.h"
#include "netscan/NetScan.h"

using namespace velmor;

int main(int argc, char** argv)
{
    // The monitor that started us is the only server we talk to.
    const pid_t server = getppid();
    SysTimer_Init();
    NetScan_GetComputerName();

    CStr line;
    for (int i = 1; i < argc; ++i) {
        line += CStr(argv[i]);
        line += u' ';
    }
    int position = 0;
    CStr command = line.Tokenize(u"/ ", position);
    command.Trim();
    if (command.IsEmpty()) {
        SysTimer_Kill();
        return -1;
    }
    if (command == u"NetworkScan") {
        NetScanClient client;
        client.pipePath = NetScanPipe_Path();
        client.serverPid = server;
        NetScan_Run(client);
        NetScan_Close(client);
    }
    SysTimer_Kill();
    return 0;
}
