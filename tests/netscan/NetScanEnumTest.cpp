/*
 * Feeds a handwritten mount table to NetScan_EnumShares and compares the resulting nodes with a
 * literal list and with the mounts findmnt selects from the same file. Findmnt serves as an
 * independent parser: once the deliberate omissions are taken out of its set, both must agree. The
 * same client then goes through NetScan_FindNode and an enumeration of a missing table, so the
 * later checks depend on the marks left by the earlier steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TestHome.h"
#include "TestMonitor.h"
#include "netscan/NetScan.h"

using namespace velmor;

namespace {

std::string Upper(std::string s)
{
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The mount points findmnt selects from the fixture, as raw bytes.
std::set<std::string> FindmntTargets(const std::string& table)
{
    // Surrogateescape carries bytes that are not UTF-8, such as 0xff, through Python unchanged.
    // Printing hex keeps a newline inside a mount point from splitting the output line.
    std::string command = "findmnt --kernel -F '" + table +
                          "' -t cifs,smb3,nfs,nfs4,fuse.sshfs,davfs -J | python3 -c \"import json, sys\n"
                          "for f in json.loads(sys.stdin.buffer.read().decode('utf-8', 'surrogateescape'))"
                          "['filesystems']: print(f['target'].encode('utf-8', 'surrogateescape').hex())\"";
    std::set<std::string> targets;
    if (FILE* p = popen(command.c_str(), "r")) {
        // The longest mount point here has 1105 bytes, or 2210 hex digits, so one fgets call reads
        // the whole line.
        char line[8192];
        while (fgets(line, sizeof line, p)) {
            std::string hex(line), raw;
            while (!hex.empty() && hex.back() == '\n') hex.pop_back();
            // Two digits make one byte: "2f6d" becomes "/m".
            for (size_t i = 0; i + 1 < hex.size(); i += 2) raw += char(std::stoi(hex.substr(i, 2), nullptr, 16));
            targets.insert(raw);
        }
        pclose(p);
    }
    return targets;
}

}  // namespace

TEST(NetScanEnum, ReportsTheNetworkMountsARecordCanCarry)
{
    const std::string host = NetScan_GetComputerName().ToUtf8();
    ASSERT_FALSE(host.empty());
    const std::string longPoint = "/mnt/" + std::string(1100, 'l');
    const std::string table = (TestHome() / "mountinfo").string();
    // The lone dash ends the optional fields, which some rows have and others lack; type, source
    // and options follow it. Octal 040 and 012 stand for a space and a newline. The temporary
    // stream closes at the end of this statement, so the table is on disk before it is read.
    std::ofstream(table) << "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "22 21 0:20 / /tmp rw - tmpfs tmpfs rw\n"
                            "36 21 0:40 / /mnt/music rw,relatime shared:9 - cifs //nas/music rw\n"
                            "37 21 0:41 / /mnt/my\\040photos rw - nfs4 nas2:/export/photos rw\n"
                            "38 21 0:42 / /mnt/box rw - fuse.sshfs u@box:/srv rw\n"
                            "39 21 0:43 / /mnt/self rw - cifs //" << Upper(host) << "/share rw\n"
                         << "40 21 0:44 / /mnt/evil\\012x rw - cifs //nas/evil rw\n"
                            "41 21 0:45 / /mnt/bad\xff\\040name rw - smb3 //nas/bad rw\n"
                            "42 21 0:46 / " << longPoint << " rw - nfs nas:/long rw\n"
                         << "43 21 0:47 / /mnt/music2 rw - cifs //NAS/Music rw\n"
                            "44 21 0:48 / /mnt/dav rw - davfs https://dav.example.com/files rw\n";

    NetScanClient client;
    client.mountTable = table;
    NetScan_EnumShares(client);
    std::vector<SeenRecord> nodes;
    for (const NetScanNode& n : client.nodes) {
        EXPECT_EQ(n.seen, 1);
        nodes.push_back({0, n.remoteName.ToUtf8(), n.displayName.ToUtf8(), n.provider.ToUtf8()});
    }
    // The same share mounted twice is one node, the first.
    const std::vector<SeenRecord> expected = {
        {0, "//nas/music", "/mnt/music", "cifs"},
        {0, "//nas2/export/photos", "/mnt/my photos", "nfs4"},
        {0, "//box/srv", "/mnt/box", "fuse.sshfs"},
        {0, "//dav.example.com/files", "/mnt/dav", "davfs"},
    };
    // Sources are brought to one form: "nas2:/export/photos" gains slashes, "u@box:/srv" loses its
    // user and the davfs address its scheme. Comparing vectors also fixes the order, which is that
    // of the table.
    EXPECT_EQ(nodes, expected);

    // findmnt selects the same network mounts, less those left out on purpose.
    std::set<std::string> selected = FindmntTargets(table);
    ASSERT_FALSE(selected.empty()) << "findmnt and python3 are test dependencies";
    // Erasing must remove exactly one entry, which proves that findmnt did select the mount. These
    // are left out for naming this machine, holding a newline, not being UTF-8 and repeating a
    // share.
    for (const char* left : {"/mnt/self", "/mnt/evil\nx", "/mnt/bad\xff name", "/mnt/music2"})
        EXPECT_EQ(selected.erase(left), 1u) << left;
    EXPECT_EQ(selected.erase(longPoint), 1u);
    std::set<std::string> reported;
    for (const SeenRecord& n : nodes) reported.insert(n.display);
    EXPECT_EQ(selected, reported);

    // Known names compare without case; an unreadable table finds nothing.
    for (NetScanNode& n : client.nodes) n.seen = 0;
    EXPECT_TRUE(NetScan_FindNode(client, CStr(u"//NAS/MUSIC")));
    EXPECT_EQ(client.nodes[0].seen, 1);
    // A mere prefix of a known name must not match.
    EXPECT_FALSE(NetScan_FindNode(client, CStr(u"//nas/musi")));
    client.mountTable = (TestHome() / "missing").string();
    NetScan_EnumShares(client);
    // Node 1 has been unmarked since the reset above, while node 0 was marked again by the lookup
    // and would prove nothing.
    EXPECT_EQ(client.nodes[1].seen, 0);
}
