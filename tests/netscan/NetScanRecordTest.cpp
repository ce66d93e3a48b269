/*
 * Checks the byte form of network-scan records from both sides. Encoded records are compared with
 * hand-written bytes and with python3's own decoder, then fed back to the parser joined, cut and
 * malformed. A record is a type byte, then a newline before each of three names and one NUL at the
 * end, all in two-byte units.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "TestHome.h"
#include "browser/monitor/NetScanPipe.h"

using namespace velmor;

namespace {

std::vector<uint8_t> Encode(uint8_t type, const char16_t* remote, const char16_t* display, const char16_t* provider)
{
    std::vector<uint8_t> out;
    EXPECT_TRUE(NetScanPipe_EncodeRecord(type, CStr(remote), CStr(display), CStr(provider), out));
    return out;
}

std::vector<uint8_t> Units(std::initializer_list<int> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

// python3's reading of each record file: the text after the type byte as UTF-16LE.
std::string PythonReads(const std::vector<std::string>& files)
{
    // The breaks in the script are real newlines, since python takes no for loop after an import
    // on the same line. chr(0) and chr(10) avoid escapes that would have to survive both the C++
    // literal and the shell.
    std::string command = "python3 -c \"import sys\nfor f in sys.argv[1:]:\n"
                          "  t = open(f, 'rb').read()[1:].decode('utf-16-le')\n"
                          "  assert t.endswith(chr(0))\n"
                          "  sys.stdout.buffer.write(t[:-1].replace(chr(10), '|').encode('utf-8') + b'#')\"";
    for (const std::string& f : files) command += " '" + f + "'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // Spoils the comparison when python3 is missing or an assert in the script fails, even
        // after good output.
        if (pclose(p) != 0) out += "(python3 failed)";
    }
    return out;
}

}  // namespace

TEST(NetScanRecord, BytesAreLittleEndianUtf16AfterTheTypeByte)
{
    const std::vector<uint8_t> added = Encode(kNetScanAdded, u"\\\\PC1", u"PC1", u"X");
    EXPECT_EQ(added, Units({0x03, 0x0A, 0, 0x5C, 0, 0x5C, 0, 0x50, 0, 0x43, 0, 0x31, 0, 0x0A, 0, 0x50, 0, 0x43, 0,
                            0x31, 0, 0x0A, 0, 0x58, 0, 0, 0}));
    ASSERT_EQ(added.size(), 27u);

    const std::vector<uint8_t> removed = Encode(kNetScanRemoved, u"\\\\PC1", u"PC1", u"X");
    ASSERT_EQ(removed.size(), added.size());
    EXPECT_EQ(removed[0], 0x04);
    EXPECT_TRUE(std::equal(removed.begin() + 1, removed.end(), added.begin() + 1));

    const std::vector<uint8_t> noProvider = Encode(kNetScanAdded, u"//nas/a", u"/mnt/a", u"");
    // 7 and 6 units of names, three newlines and the NUL: 1 + 2 x 17 = 35 bytes.
    ASSERT_EQ(noProvider.size(), 1 + 2 * (7 + 6 + 3 + 1u));
    // An empty provider keeps its newline, so the record still has three fields.
    EXPECT_EQ(std::vector<uint8_t>(noProvider.end() - 4, noProvider.end()), Units({0x0A, 0, 0, 0}));

    // "é" is one unit, U+1F3B5 a surrogate pair.
    const std::vector<uint8_t> wide = Encode(kNetScanAdded, u"//caf\u00e9/x", u"/mnt/\U0001F3B5", u"cifs");
    ASSERT_EQ(wide.size(), 1 + 2 * (8 + 7 + 4 + 3 + 1u));
    EXPECT_EQ(std::vector<uint8_t>(wide.begin() + 13, wide.begin() + 15), Units({0xE9, 0x00}));
    // One newline, 8 units, another newline and "/mnt/" come first: 1 + 2 x 15 = 31. U+1F3B5
    // splits into D83C and DFB5, each stored low byte first.
    EXPECT_EQ(std::vector<uint8_t>(wide.begin() + 31, wide.begin() + 35), Units({0x3C, 0xD8, 0xB5, 0xDF}));

    std::vector<std::string> files;
    for (const auto* record : {&added, &removed, &noProvider, &wide}) {
        files.push_back((TestHome() / ("record" + std::to_string(files.size()))).string());
        // The temporary stream closes at the end of the statement, so python3 finds the whole
        // file.
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(record->data()), std::streamsize(record->size()));
    }
    EXPECT_EQ(PythonReads(files), "|\\\\PC1|PC1|X#|\\\\PC1|PC1|X#|//nas/a|/mnt/a|#|//caf\u00e9/x|/mnt/\U0001F3B5|cifs#");
}

TEST(NetScanRecord, ReaderTakesRecordsBackToBackAndWaitsForCutOnes)
{
    std::vector<uint8_t> stream = Encode(kNetScanAdded, u"//nas/music", u"/mnt/music", u"cifs");
    const size_t first = stream.size();
    const std::vector<uint8_t> second = Encode(kNetScanRemoved, u"//b/x", u"/mnt/b", u"");
    stream.insert(stream.end(), second.begin(), second.end());

    NetScanRecord r;
    size_t used = 0;
    ASSERT_EQ(NetScanPipe_ParseRecord(stream.data(), stream.size(), r, used), NetScanParse::Record);
    EXPECT_EQ(used, first);
    EXPECT_EQ(r.type, kNetScanAdded);
    EXPECT_EQ(r.remoteName.ToUtf8(), "//nas/music");
    EXPECT_EQ(r.displayName.ToUtf8(), "/mnt/music");
    EXPECT_EQ(r.provider.ToUtf8(), "cifs");
    // The pointer and length are worked out from the old value of used before the call overwrites
    // it.
    ASSERT_EQ(NetScanPipe_ParseRecord(stream.data() + used, stream.size() - used, r, used), NetScanParse::Record);
    EXPECT_EQ(r.type, kNetScanRemoved);
    EXPECT_EQ(r.remoteName.ToUtf8(), "//b/x");
    EXPECT_EQ(r.provider.ToUtf8(), "");

    // Every cut of a record asks for more and takes nothing past the bytes given.
    for (size_t n = 0; n < first; ++n) {
        // The copy holds exactly n bytes, with no rest of the record behind it. Empty input, n =
        // 0, is Partial as well.
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + long(n));
        EXPECT_EQ(NetScanPipe_ParseRecord(cut.data(), cut.size(), r, used), NetScanParse::Partial) << n;
    }
    // The same three bytes with type 3 are a mere cut in the loop above, so the type alone makes
    // this Bad.
    const uint8_t zero[] = {0, 0x0A, 0};
    EXPECT_EQ(NetScanPipe_ParseRecord(zero, sizeof zero, r, used), NetScanParse::Bad);
    // No NUL ever comes here. Past the bound the answer must be Bad, or a reader would wait for
    // more without end.
    std::vector<uint8_t> endless(kNetScanMaxRecord + 8, 0x41);
    endless[0] = kNetScanAdded;
    EXPECT_EQ(NetScanPipe_ParseRecord(endless.data(), endless.size(), r, used), NetScanParse::Bad);
}

TEST(NetScanRecord, NoRecordPastTheReadersBound)
{
    std::vector<uint8_t> out;
    // 1 + 2 x (units + NUL) bytes: 1022 units are the most that fit in 2048.
    const std::u16string fits(1022 - 3 - 2, u'a');
    EXPECT_TRUE(NetScanPipe_EncodeRecord(kNetScanAdded, CStr(fits.c_str()), CStr(u"d"), CStr(u"p"), out));
    // 1 + 2 x 1023 = 2047. Sizes are odd, so 2048 itself is not reached.
    EXPECT_EQ(out.size(), kNetScanMaxRecord - 1);
    const std::u16string over(1023 - 3 - 2, u'a');
    EXPECT_FALSE(NetScanPipe_EncodeRecord(kNetScanAdded, CStr(over.c_str()), CStr(u"d"), CStr(u"p"), out));
    // A refusal also clears the record left by the call before.
    EXPECT_TRUE(out.empty());
}
