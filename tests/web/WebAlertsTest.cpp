// The alerts poller's memory: each alert queued once by address and date, also across
// a new object through the "Web Alerts" record, the known list's bound, and a damaged
// record's count.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "WebTestHome.h"
#include "web/alerts/WebAlerts.h"

using namespace velmor;

namespace {

// The date is part of what identifies an alert. Calls that give only an address share the same
// default date and so mean the same alert.
WebAlert Alert(const char16_t* address, int day = 1, int month = 2, int year = 2010)
{
    WebAlert alert;
    alert.address = address;
    alert.date.day = uint8_t(day);
    alert.date.month = uint8_t(month);
    alert.date.year = uint16_t(year);
    return alert;
}

// Serialize works in both directions, chosen by how the archive was opened. The bytes are copied
// out because the buffer belongs to the local archive.
std::vector<uint8_t> Store(CWebAlerts& alerts)
{
    CBinArchive out;
    out.OpenMemoryWrite(64);
    alerts.Serialize(out);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

// Each test with a settings store of its own: the object loads and saves its record.
class WebAlerts : public WebTestHome {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartHome("webalerts", false)); }
    void TearDown() override { StopHome(); }
};

TEST_F(WebAlerts, EachAlertIsQueuedOnceAlsoAfterTheRecordIsLoadedAgain)
{
    CWebAlerts first;
    // The return value is the number of alerts that were new and went into the queue, not the
    // number passed in.
    EXPECT_EQ(first.TakeAlerts({Alert(u"https://a.example/1"), Alert(u"https://a.example/2")}), 2);
    EXPECT_EQ(first.TakeAlerts({Alert(u"https://a.example/1"), Alert(u"https://a.example/1", 2)}), 1)
        << "another date is a new alert";
    CStr url;
    ASSERT_TRUE(first.PopAlertUrl(url));
    EXPECT_EQ(url.ToUtf8(), "https://a.example/1") << "oldest first";
    const std::vector<uint8_t> record = Store(first);

    CWebAlerts second;
    CBinArchive in;
    in.OpenMemoryRead(record.data(), record.size());
    second.Serialize(in);
    // Three are known although one was already popped: taking an alert from the queue does not
    // remove it from the known list.
    EXPECT_EQ(second.GetKnownAlerts().size(), 3u);
    EXPECT_EQ(second.TakeAlerts({Alert(u"https://a.example/2"), Alert(u"https://a.example/3")}), 1);
    // The first object still had two alerts waiting, yet the next one out here is the newly taken
    // one. The record carries the known list, not the queue.
    ASSERT_TRUE(second.PopAlertUrl(url));
    EXPECT_EQ(url.ToUtf8(), "https://a.example/3");
    EXPECT_FALSE(second.PopAlertUrl(url));
}

TEST_F(WebAlerts, TheSettingsStoreCarriesTheKnownListToTheNextObject)
{
    { CWebAlerts first; first.TakeAlerts({Alert(u"https://a.example/1")}); }
    // The first object is gone before this one is made, so the list can only have come through the
    // settings store.
    CWebAlerts next;
    EXPECT_EQ(next.TakeAlerts({Alert(u"https://a.example/1"), Alert(u"https://a.example/2")}), 1);
}

TEST_F(WebAlerts, TheKnownListKeepsTheNewestHundredAndADamagedCountLoadsNothing)
{
    CWebAlerts alerts;
    std::vector<WebAlert> many;
    for (int i = 0; i < 101; ++i) many.push_back(Alert(CStr(u"https://a.example/").GetString(), 1 + i % 28));
    // The index makes the 101 addresses differ. The days repeat after 28, so the date alone would
    // not keep the alerts apart.
    for (int i = 0; i < 101; ++i) many[size_t(i)].address += CStr(std::to_string(i).c_str());
    EXPECT_EQ(alerts.TakeAlerts(many), 101);
    const std::vector<WebAlert> known = alerts.GetKnownAlerts();
    // All 101 were reported as new, but only 100 are remembered, so the alert with index 0 has
    // dropped out.
    ASSERT_EQ(known.size(), kWebAlertsKnownMax);
    EXPECT_EQ(known.front().address.ToUtf8(), "https://a.example/1") << "the oldest dropped";

    // The count field (after the chunk header and the reserved int64) raised past the
    // bytes that follow.
    CWebAlerts one;
    one.TakeAlerts({Alert(u"https://a.example/x")});
    std::vector<uint8_t> record = Store(one);
    bool patched = false;
    // One alert was stored, so the count is the little-endian bytes 01 00 00 00. The search skips
    // matches that start in the first eight bytes, and the patch turns the 1 into 0x10000040, or
    // 268435520 alerts.
    for (size_t at = 0; at + 4 <= record.size() && !patched; ++at)
        if (record[at] == 1 && record[at + 1] == 0 && record[at + 2] == 0 && record[at + 3] == 0 && at >= 8) {
            record[at] = 0x40;
            record[at + 3] = 0x10;
            patched = true;
        }
    ASSERT_TRUE(patched);
    CWebAlerts loaded;
    // Gives the object a known alert beforehand, so that the final check shows a failed load
    // empties the list instead of keeping the old entries.
    loaded.TakeAlerts({Alert(u"https://a.example/old")});
    CBinArchive in;
    in.OpenMemoryRead(record.data(), record.size());
    try {
        loaded.Serialize(in);
        ADD_FAILURE() << "a count beyond the bytes loaded";
    } catch (const CExcptFile& e) {
        EXPECT_EQ(e.GetCode(), 7);
    }
    EXPECT_TRUE(loaded.GetKnownAlerts().empty());
}

}  // namespace
