// The alerts file read as a table of documents: which alerts apply to this program,
// which version records count, the node limit and the addresses never taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/xml/WebAlertsFile.h"

using namespace velmor;

namespace {

// The tables below use "4.2" for a pair that names this program and "3.1" for one that does not.
constexpr uint32_t kApp = 0x04020000u;  // 4.2.0

// Expects the parse to succeed even when nothing in the body applies. A refused alert or version
// record is only left out of the lists and does not make the file a bad one.
WebAlertsFile Parse(const std::string& body)
{
    const std::string text = "<?xml version=\"1.0\"?><VelmorPCUserAlerts>" + body + "</VelmorPCUserAlerts>";
    WebAlertsFile file;
    EXPECT_TRUE(WebAlerts_ParseFile(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), kApp,
                                    CStr(u"PUBLIC"), file))
        << body;
    return file;
}

// The texts go in as they are, without escaping, so "more" can add further elements after the
// address.
std::string Alert(const std::string& url, const std::string& more = "")
{
    return "<Alert><URL>" + url + "</URL>" + more + "</Alert>";
}

// 64 bytes of base64 (86 characters and two pad).
const std::string kSig64 = std::string(84, 'A') + "AA==";
// The same 88 characters in length, but the last group carries only six bits, too few for a byte.
// The 84 characters before it give 63 bytes, one short of a signature.
const std::string kSig63 = std::string(84, 'A') + "A===";

// An empty signature leaves the element out altogether, which lets the table test a record that
// has none.
std::string Version(const std::string& version, const std::string& reactors, const std::string& signature)
{
    std::string body = "<LatestVersion><Reactors>" + reactors + "</Reactors><URL>https://x.example/setup</URL><Version>" +
                       version + "</Version><Description> Fixes \n things </Description>";
    if (!signature.empty()) body += "<Signature>" + signature + "</Signature>";
    return body + "</LatestVersion>";
}

TEST(WebAlertsFile, AlertsApplyByAddressDateAndTargets)
{
    // Only http and https addresses are taken, in either case. Targets names the versions an alert
    // is for and XTargets those it is not for, and an empty list of either kind limits nothing. In
    // "[3.1][4.2]" the second pair is not read for want of a character between them, so 4.2 counts
    // as not listed.
    const struct {
        std::string alert;
        bool applies;
    } cases[] = {
        {Alert("https://a.example/1"), true},
        {Alert("HTTP://a.example/2"), true},
        {Alert(""), false},
        {Alert("ftp://a.example/f"), false},
        {Alert("file:///etc/passwd"), false},
        {Alert("javascript:alert(1)"), false},
        {Alert("https://a.example/d", "<Date>31/02/2010</Date>"), true},
        {Alert("https://a.example/d", "<Date>1/1/2006</Date>"), false},
        {Alert("https://a.example/t", "<Targets>[4.2] [3.1]</Targets>"), true},
        {Alert("https://a.example/t", "<Targets>[3.1][4.2]</Targets>"), false},
        {Alert("https://a.example/t", "<Targets></Targets>"), true},
        {Alert("https://a.example/x", "<XTargets></XTargets>"), true},
        {Alert("https://a.example/x", "<XTargets>[3.1], [4.2]</XTargets>"), false},
        {"<alert><url>https://a.example/case</url></alert>", true},
    };
    for (const auto& c : cases) {
        const WebAlertsFile file = Parse(c.alert);
        EXPECT_EQ(file.alerts.size(), c.applies ? 1u : 0u) << c.alert;
    }
    // Blanks around the date are ignored and the day comes first, so 5/6/2011 is read as day 5 of
    // month 6.
    const WebAlertsFile dated = Parse(Alert("https://a.example/d", "<Date> 5/6/2011 </Date>"));
    ASSERT_EQ(dated.alerts.size(), 1u);
    EXPECT_EQ(dated.alerts[0].date.day, 5);
    EXPECT_EQ(dated.alerts[0].date.month, 6);
    EXPECT_EQ(dated.alerts[0].date.year, 2011);
}

TEST(WebAlertsFile, OnlySignedRecordsOfOurChannelCountAndTheLaterWins)
{
    // Reactors is a list in which one entry has to equal our channel, whatever its case. The
    // version needs all three parts and the signature must decode to the full length. Whether a
    // key really made it is not asked at this stage.
    const struct {
        std::string record;
        bool counts;
    } cases[] = {
        {Version("4.3.10", "BETA, public", kSig64), true},
        {Version("[4.3.10]", "PUBLIC", kSig64), true},
        {Version("4.3.10", "BETA", kSig64), false},
        {Version("4.3", "PUBLIC", kSig64), false},
        {Version("4.3.10", "PUBLIC", ""), false},
        {Version("4.3.10", "PUBLIC", kSig63), false},
        {Version("4.3.10", "PUBLIC", "not base64!"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.record).versions.size(), c.counts ? 1u : 0u) << c.record;

    const WebAlertsFile two = Parse(Version("4.3.1", "PUBLIC", kSig64) + Version("4.4.2", "public", kSig64));
    ASSERT_EQ(two.versions.size(), 2u);
    // Both records are kept in file order, so the last element is the one that wins. 4.4.2 packs
    // to 0x04040002.
    EXPECT_EQ(two.versions.back().version, 0x04040002u);
    EXPECT_EQ(two.versions.back().signature.size(), kWebVersionSignatureBytes);
    EXPECT_NE(two.versions.back().description.ToUtf8().find("Fixes"), std::string::npos);
}

TEST(WebAlertsFile, OnlyTheFirstHundredNodesAndBrokenFilesReadNothing)
{
    std::string body;
    for (int i = 0; i < 150; ++i) body += Alert("https://a.example/" + std::to_string(i));
    const WebAlertsFile file = Parse(body);
    // The node count covers the whole file, while only nodes 0 to 99 are read, so the last address
    // taken ends in 99.
    EXPECT_EQ(file.nodes, 150);
    ASSERT_EQ(file.alerts.size(), 100u);
    EXPECT_EQ(file.alerts.back().address.ToUtf8(), "https://a.example/99");

    // A different root, a root without nodes, markup that is never closed, and no text at all.
    // Each makes the call return false, unlike a file whose alerts merely do not apply.
    for (const std::string& text : {std::string("<Other/>"), std::string("<VelmorPCUserAlerts></VelmorPCUserAlerts>"),
                                   std::string("<VelmorPCUserAlerts><Alert>"), std::string()}) {
        WebAlertsFile none;
        EXPECT_FALSE(WebAlerts_ParseFile(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), kApp,
                                         CStr(u"PUBLIC"), none))
            << text;
        EXPECT_TRUE(none.alerts.empty());
    }
}

}  // namespace
