// The web page of a document tab against the desktop's real opener: xdg-open with BROWSER
// set to a script that records its argument and fetches it from the loopback HTTPS
// server; other schemes never reach it; the bar row, keys, the layout chunk, and a
// missing opener.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HttpsTestServer.h"
#include "PlainGrobHost.h"
#include "TestHome.h"
#include "foundation/BinArchive.h"
#include "foundation/clipboard/ClipboardText.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/WebBrowserBar.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobEvents.h"
#include "platform/draw/DrawObjects.h"
#include "web/alerts/WebBrowserWidget.h"

using namespace velmor;

namespace {

namespace fs = std::filesystem;

// The condition runs on the calling thread and may do work of its own, such as calling PollOpener.
// It is tried before the deadline is looked at, so it runs at least once, then again after pauses
// of 5 ms until 20 seconds have passed.
bool WaitFor(const std::function<bool()>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A file that does not exist gives an empty list, because the first getline fails. The newline
// that ends the last line adds no empty entry.
std::vector<std::string> Lines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The desktop's own opener for the length of a test: PATH without the run's recorder,
// BROWSER naming a script, no display and no desktop session (so xdg-open takes BROWSER).
class RealOpener {
public:
    explicit RealOpener(const std::string& browser)
    {
        // Saved before anything is changed. A null pointer records a variable that was not set,
        // which differs from one set to an empty text, so the destructor can unset it again.
        for (const char* name : {"PATH", "BROWSER", "XDG_CURRENT_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            m_saved[name] = value ? std::make_unique<std::string>(value) : nullptr;
        }
        const char* recorder = std::getenv("VELMOR_TEST_OPENER");
        std::string path, all = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        // With the recorder at "/rec", "/rec:/usr/bin" becomes "/usr/bin": the first entry spans 0
        // to 4 and is dropped, the second spans 5 to 13 and is kept, and start becomes 14, past
        // the size of 13. Empty entries are dropped too, since a shell reads them as the current
        // directory.
        for (size_t start = 0; start <= all.size();) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            const std::string entry = all.substr(start, end - start);
            if (!entry.empty() && !(recorder && entry == recorder)) path += (path.empty() ? "" : ":") + entry;
            start = end + 1;
        }
        setenv("PATH", path.c_str(), 1);
        setenv("BROWSER", browser.c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", "X-Generic", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~RealOpener()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::unique_ptr<std::string>> m_saved;
};

CGrobKeyEvent Key(uint32_t key, bool alt)
{
    CGrobKeyEvent event;
    event.key = int32_t(key);
    event.alt = alt ? 1 : 0;
    return event;
}

// The window system, resource module, dialog templates and graphics start before the host that the
// pages hang on, and TearDown releases them in reverse order. A failed ASSERT leaves SetUp early
// but TearDown still runs, which is why the module is checked for null there.
class WebBrowserWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WinSys_Start());
        m_module = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(m_module, nullptr);
        DlgResParser_Kill();
        ASSERT_EQ(DlgResParser_Init(m_module), 1);
        ASSERT_EQ(GIDX_Init(m_module), 1);
        host = std::make_unique<test::PlainGrobHost>(600, 400);
        // The counter gives each test in the process a folder of its own, browser.1, browser.2 and
        // so on, so a log written by one test is not counted in another.
        m_dir = TestHome() / ("browser." + std::to_string(++s_runs));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        host.reset();
        GIDX_Kill();
        DlgResParser_Kill();
        if (m_module) Res_FreeModule(m_module);
        WinSys_Stop();
    }
    // A BROWSER script that notes each address it gets and fetches it with the test CA.
    std::string BrowserScript(const TestCertificates& certs)
    {
        // The temporary stream closes the file at the end of its statement, before the script is
        // made executable and run; Linux refuses to execute a file still open for writing. The
        // address is logged before the fetch, so a request seen by the server already has its line
        // in the log. With exec, the exit status of curl becomes that of the script.
        const fs::path script = m_dir / "browser.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << Log().string() << "'\n"
                              << "exec curl -s -o /dev/null --max-time 20 --cacert '" << certs.CaFile() << "' \"$1\"\n";
        chmod(script.c_str(), 0700);
        return script.string();
    }
    fs::path Log() const { return m_dir / "browser.log"; }

    std::unique_ptr<test::PlainGrobHost> host;
    fs::path m_dir;
    static inline int s_runs = 0;

private:
    ResModule* m_module = nullptr;
};

}  // namespace

TEST_F(WebBrowserWidgetTest, HandsAWebAddressToTheDesktopBrowserOncePerCallAndNothingElse)
{
    TestCertificates certs;
    ASSERT_TRUE(certs.IsOk());
    HttpsTestServer server(certs.ServerCert(), certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    // The ampersand and the percent escape would show an address that a shell had split or that
    // had been encoded again on its way to the browser.
    const std::string target = "/page?a=1&b=%C3%A9";
    server.Put(target, HttpsBody(200, "<html><title>t</title></html>"));
    const std::string address = server.Base() + target;
    // Declared before the page, so the environment is restored only after the page is gone.
    RealOpener opener(BrowserScript(certs));

    // The constructor itself makes the first hand-over; no Navigate call is needed.
    CWebBrowserWidget page(&host->root, CStr(address.c_str()));
    ASSERT_TRUE(WaitFor([&] { return server.Count(target) == 1; })) << "the browser fetched the page";
    // The page does not learn the opener's result by itself here: PollOpener has to be called
    // until the state changes, so the condition polls as it checks.
    ASSERT_TRUE(WaitFor([&] {
        page.PollOpener();
        return page.GetPageState() == CWebBrowserWidget::PageState::Opened;
    })) << "the opener answered that a browser took the page";
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(server.Requests().at(0).rfind("GET " + target + " HTTP/", 0), 0u) << server.Requests().at(0);
    EXPECT_EQ(page.GetTitle().ToUtf8(), "127.0.0.1:" + std::to_string(server.Port()) + target);
    EXPECT_FALSE(page.IsBusy());

    // Anything but http(s) with a host answers false, starts nothing and keeps the page.
    for (const char16_t* refused : {u"file:///etc/passwd", u"javascript:alert(1)", u"", u"ftp://127.0.0.1/x", u"https://",
                                    u"https:///etc/passwd", u" https://127.0.0.1/", u"https://127.0.0.1/a b",
                                    u"https://127.0.0.1/\nx"}) {
        EXPECT_FALSE(page.Navigate(CStr(refused))) << CStr(refused).ToUtf8();
    }
    EXPECT_EQ(page.GetAddress().ToUtf8(), address);

    // Refresh and F5 hand the page over again.
    EXPECT_TRUE(page.Refresh());
    // Waiting for the server after each hand-over keeps the counts apart, so a step that started
    // nothing cannot be hidden by a later one.
    ASSERT_TRUE(WaitFor([&] { return server.Count(target) == 2; }));
    CGrobKeyEvent f5 = Key(kVkF1 + 4, false);
    EXPECT_TRUE(page.OnKeyDown(f5));
    ASSERT_TRUE(WaitFor([&] { return server.Count(target) == 3; }));

    // No history: Alt+Left and Alt+Right are taken and do nothing, a plain arrow goes on.
    EXPECT_FALSE(page.GoBack());
    EXPECT_FALSE(page.GoForward());
    CGrobKeyEvent back = Key(kVkLeft, true), forward = Key(kVkRight, true), left = Key(kVkLeft, false);
    EXPECT_TRUE(page.OnKeyDown(back));
    EXPECT_TRUE(page.OnKeyDown(forward));
    EXPECT_FALSE(page.OnKeyDown(left));
    CWebBrowserBar& bar = page.GetToolbar();
    // The bar brings its buttons up to date in its tick, so Back still reads as enabled until the
    // bar has been ticked.
    EXPECT_TRUE(bar.GetButton(CWebBrowserBar::kBack).IsEnabled());
    test::TickTo50(bar);
    EXPECT_FALSE(bar.GetButton(CWebBrowserBar::kBack).IsEnabled());
    EXPECT_FALSE(bar.GetButton(CWebBrowserBar::kForward).IsEnabled());

    // Three equal lines stand for the constructor, Refresh and F5. A refused address that had
    // reached the browser would have added a line, even if its fetch had failed.
    EXPECT_EQ(Lines(Log()), std::vector<std::string>(3, address)) << "the browser ran once per hand-over";
    EXPECT_EQ(server.Count(), 3);
}

TEST_F(WebBrowserWidgetTest, WithoutAnOpenerTheHandOverFailsAndThePageSaysSo)
{
    RealOpener opener("true");
    const fs::path empty = m_dir / "no-programs";
    fs::create_directories(empty);
    // Set after RealOpener has saved the original PATH, so its destructor still restores that one.
    // With an empty folder as the whole PATH no opener can be found, and BROWSER does not come
    // into play.
    setenv("PATH", empty.c_str(), 1);
    CWebBrowserWidget page(&host->root, CStr(u"https://example.org/news"));
    // A start that fails is known as soon as the constructor returns, without polling.
    EXPECT_EQ(page.GetPageState(), CWebBrowserWidget::PageState::NoBrowser);
    EXPECT_FALSE(page.Navigate(CStr(u"https://example.org/other")));
    EXPECT_FALSE(page.Refresh());
    // A valid address is kept although its hand-over failed, unlike the refused ones in the test
    // above, so the page can still show it and offer it for copying.
    EXPECT_EQ(page.GetAddress().ToUtf8(), "https://example.org/other");
    EXPECT_EQ(CStr(CWebBrowserWidget::GetPageText(page.GetPageState())).ToUtf8(),
              "No web browser could be started for this page. Press Ctrl+C to copy its address.");
    EXPECT_EQ(page.GetTitle().ToUtf8(), "example.org/other");

    // The page area below the bar row: white, with the lines of text across its middle.
    page.SetPlacement(CRectV(0, 0, 600, 400));
    const int32_t bar = page.GetToolbarHeight();
    CDrawDC dc;
    // Height comes first here: the page is 600 wide and 400 high.
    ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(400, 600));
    page.Paint(dc, page.GetRect());
    const DrawBitmap* bitmap = dc.GetSelectedBitmap();
    EXPECT_EQ(DrawBitmap_GetPixel(bitmap, 300, bar + 5) & 0xFFFFFF, 0xFFFFFFu);
    int dark = 0;
    // The middle of the area below the bar, not of the whole page. A bar 30 high would give (30 +
    // 400) / 2 = 215, and rows 195 to 234 would be searched for text.
    const int32_t middle = (bar + 400) / 2;
    for (int32_t y = middle - 20; y < middle + 20; ++y)
        for (int32_t x = 0; x < 600; ++x) dark += (DrawBitmap_GetPixel(bitmap, x, y) & 0xFF) < 0x80;
    EXPECT_GT(dark, 100) << "the address and the line saying no browser started";
}

// The real opener, given a browser that cannot run or none at all, ends with a failure;
// the page says so and never that it opened, and Ctrl+C copies the address.
TEST_F(WebBrowserWidgetTest, AnOpenerThatFailsIsReportedWithTheAddressToCopy)
{
    const fs::path failing = m_dir / "failing-browser.sh";
    std::ofstream(failing) << "#!/bin/sh\nexit 1\n";
    chmod(failing.c_str(), 0700);
    // The first browser runs and exits with 1, the second does not exist. Both must end in the
    // same state.
    for (const std::string& browser : {failing.string(), (m_dir / "no-such-browser").string()}) {
        SCOPED_TRACE(browser);
        RealOpener opener(browser);
        CWebBrowserWidget page(&host->root, CStr(u"https://example.org/news"));
        // The opener was found and started, so the page is still waiting. The failure shows only
        // once PollOpener has picked up the result.
        EXPECT_EQ(page.GetPageState(), CWebBrowserWidget::PageState::Opening);
        ASSERT_TRUE(WaitFor([&] {
            page.PollOpener();
            return page.GetPageState() != CWebBrowserWidget::PageState::Opening;
        }));
        EXPECT_EQ(page.GetPageState(), CWebBrowserWidget::PageState::Failed);
        const std::string text = CStr(CWebBrowserWidget::GetPageText(page.GetPageState())).ToUtf8();
        EXPECT_EQ(text.find("opened in your web browser"), std::string::npos) << text;
        EXPECT_NE(text.find("could not be opened"), std::string::npos) << text;

        CGrobKeyEvent copy = Key('C', false);
        copy.control = 1;
        // A known text goes in first, so a Ctrl+C that copied nothing would leave "before" and
        // fail the comparison.
        ASSERT_TRUE(Clipboard_SetText(CStr(u"before")));
        EXPECT_TRUE(page.OnKeyDown(copy));
        CStr copied;
        ASSERT_TRUE(Clipboard_GetText(copied));
        EXPECT_EQ(copied.ToUtf8(), "https://example.org/news");
    }
}

TEST_F(WebBrowserWidgetTest, TheBarTakesTheTemplateRowAndTheLayoutChunkIsEmpty)
{
    CWebBrowserWidget page(&host->root, CStr(u"https://example.org/"));
    const int32_t row = DlgRes_FindTemplate(CWebBrowserBar::kTemplateId);
    ASSERT_GE(row, 0);
    const int32_t height = DlgRes_GetTreeSize(row).y;
    EXPECT_EQ(page.GetToolbarHeight(), height);
    // The second case below relies on this: its place is 10 high, so the bar is cut to it only if
    // the row is higher than 10.
    EXPECT_GT(height, 10);
    struct Case {
        CRectV place;
        CRectV bar;
    };
    const Case cases[] = {
        {CRectV(0, 30, 600, 400), CRectV(0, 30, 600, 30 + height)},
        {CRectV(10, 30, 500, 40), CRectV(10, 30, 500, 40)},  // lower than the row: clipped
    };
    for (const Case& c : cases) {
        page.SetPlacement(c.place);
        const CRectV& r = page.GetToolbar().GetRect();
        EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int32_t>({c.bar.left, c.bar.top, c.bar.right, c.bar.bottom}));
    }

    // One empty chunk, the same the bar writes; it reads back whole.
    auto store = [](CGrob& grob) {
        CBinArchive archive;
        archive.OpenMemoryWrite(64);
        EXPECT_EQ(grob.Serialize(archive), 1);
        // Copied out because the buffer belongs to the archive, which ends with this call.
        return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
    };
    const std::vector<uint8_t> bytes = store(page);
    EXPECT_EQ(bytes, store(page.GetToolbar()));
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    // Reading the empty chunk succeeds and leaves the page's address as it was.
    EXPECT_EQ(page.Serialize(in), 1);
    EXPECT_EQ(page.GetAddress().ToUtf8(), "https://example.org/");
}
