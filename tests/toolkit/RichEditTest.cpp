// The rich edit control and the windowless text host: formats of the selection and the
// caret information, zoom, text lengths and undo, notifications the event mask asks for,
// rich text through archives between a window and a host, and a host drawing on a worker
// thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TestHostWindow.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawTypes.h"
#include "platform/richtext/RichEditMessages.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinInject.h"
#include "toolkit/RichEditCtrl.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/richtext/RichEditLib.h"
#include "toolkit/richtext/TextHost.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// The parent of the control: notes what the control tells it and may hold keys back.
class Parent final : public WinProcedure {
public:
    Parent()
    {
        window = Win_Create(this, WinRect{0, 0, 400, 300});
        Win_Show(window, true);
        Pump();
    }
    ~Parent()
    {
        Win_Destroy(window);
        Pump();
    }
    intptr_t WindowProc(WindowId w, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kMsgCommand) commands.push_back(uint32_t(wParam >> 16));
        if (message == kMsgNotify) {
            auto* header = reinterpret_cast<const RichNotifyHeader*>(lParam);
            if (header->code == kEnMsgFilter) {
                auto* filter = reinterpret_cast<const RichMsgFilter*>(lParam);
                filtered.push_back(filter->message);
                return holdKeys && filter->message == kMsgChar ? 1 : 0;
            }
        }
        return Win_DefWindowProc(w, message, wParam, lParam);
    }

    WindowId window = 0;
    std::vector<uint32_t> commands;
    std::vector<uint32_t> filtered;
    bool holdKeys = false;
};

std::u16string U16(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string TextOf(WindowId window)
{
    std::vector<char16_t> buffer(size_t(Win_SendMessage(window, kMsgGetTextLength, 0, 0)) + 1);
    Win_SendMessage(window, kMsgGetText, buffer.size(), reinterpret_cast<intptr_t>(buffer.data()));
    return buffer.data();
}

std::u16string HostText(CTextHost& host)
{
    RichTextLength length;
    std::vector<char16_t> buffer(size_t(host.TxSendMessage(kEmGetTextLengthEx, reinterpret_cast<uintptr_t>(&length))) + 1);
    // The whole text through a selection of everything.
    host.TxSendMessage(0x00B1, 0, -1);
    RichRange range;
    host.TxSendMessage(kEmExGetSel, 0, reinterpret_cast<intptr_t>(&range));
    EXPECT_EQ(range.max, int32_t(buffer.size()) - 1);
    RichEditStream stream;
    std::string bytes;
    stream.cookie = reinterpret_cast<uintptr_t>(&bytes);
    stream.callback = [](uintptr_t cookie, uint8_t* data, int32_t size, int32_t* done) -> uint32_t {
        reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<char*>(data), size_t(size));
        *done = size;
        return 0;
    };
    host.TxSendMessage(kEmStreamOut, kSfText, reinterpret_cast<intptr_t>(&stream));
    std::u16string text;
    for (unsigned char c : bytes) text += c;  // ASCII in these tests
    return text;
}

// A control in a parent window with "Hello world" and "Second" typed in by the program.
struct EditFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(edit.Create(parent.window));
        edit.SetSize(360, 240);
        edit.SetDefaultFont();
        edit.ReplaceSelOrAll(u"Hello world\rSecond");
        Pump();
        parent.commands.clear();
    }
    void Select(int32_t start, int32_t end)
    {
        RichRange range{start, end};
        Win_SendMessage(edit.GetWindow(), kEmExSetSel, 0, reinterpret_cast<intptr_t>(&range));
    }

    Parent parent;
    CRichEditCtrl edit;
};

}  // namespace

TEST(RichEditLib, EveryControlAndHostKeepsTheEngineLoaded)
{
    int32_t before = RichEdit_GetLoadCount();
    {
        CTextHost a;
        CTextHost b;
        CRichEditCtrl edit;
        EXPECT_EQ(RichEdit_GetLoadCount(), before + 3);
    }
    EXPECT_EQ(RichEdit_GetLoadCount(), before);
    RichEdit_FreeLibrary();  // never below 0
    RichEdit_FreeLibrary();
    EXPECT_GE(RichEdit_GetLoadCount(), 0);
}

TEST_F(EditFixture, TheWindowIsTheRichEditChildOfItsParent)
{
    EXPECT_EQ(Win_GetDlgCtrlId(edit.GetWindow()), kRichEditCtrlId);
    EXPECT_EQ(Win_GetDlgItem(parent.window, kRichEditCtrlId), edit.GetWindow());
    EXPECT_EQ(TextOf(edit.GetWindow()), u"Hello world\rSecond");
    // Characters count a paragraph end as one; bytes are UTF-16.
    EXPECT_EQ(edit.GetTextLengthChars(), 18);
    EXPECT_EQ(edit.GetTextLength(), 36);
    EXPECT_FALSE(edit.IsEmpty());
    EXPECT_TRUE(edit.CanUndo());
    edit.Undo();
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_TRUE(edit.CanRedo());
    edit.Redo();
    EXPECT_EQ(edit.GetTextLengthChars(), 18);
    edit.Close();
    EXPECT_EQ(edit.GetWindow(), 0u);
    EXPECT_EQ(Win_GetDlgItem(parent.window, kRichEditCtrlId), 0u);
    EXPECT_EQ(edit.GetTextLengthChars(), 0);  // without a window the operations do nothing
}

TEST_F(EditFixture, CaretInfoOfASelectionShowsItsFormat)
{
    CRichCaretInfo info;
    edit.GetCaretInfo(info);
    EXPECT_EQ(U16(info.face), u"Arial");
    EXPECT_EQ(info.sizePixels, 44);
    EXPECT_FALSE(info.bold);
    EXPECT_TRUE(info.alignLeft);

    Select(0, 5);
    edit.SetSelBold(true);
    edit.SetSelUnderline(true);
    edit.SetSelFontFace(u"DejaVu Serif with a face name longer than thirty-two");
    edit.SetSelCharFormat(30);
    edit.SetSelColor(0x00336699);
    edit.AlignCenter();
    edit.GetCaretInfo(info);
    EXPECT_TRUE(info.bold);
    EXPECT_FALSE(info.italic);
    EXPECT_TRUE(info.underline);
    EXPECT_EQ(U16(info.face), u"DejaVu Serif with a face name l");  // 31 units and the terminator
    EXPECT_EQ(info.sizePixels, 30);
    EXPECT_EQ(info.colour, 0x00336699u);
    EXPECT_TRUE(info.centred);
    EXPECT_FALSE(info.alignLeft);
    EXPECT_FALSE(info.hasFocus);
    EXPECT_EQ(info.caretLine, -1);

    // A selection across formats reports only what is common.
    Select(3, 8);
    RichCharFormat format;
    Win_SendMessage(edit.GetWindow(), kEmGetCharFormat, kScfSelection, reinterpret_cast<intptr_t>(&format));
    EXPECT_FALSE(format.mask & kCfmBold);
    EXPECT_TRUE(format.mask & kCfmItalic);

    // The second paragraph alone is right-aligned; the caret's line is known with the focus.
    Select(14, 14);
    edit.AlignRight();
    edit.SetFocus();
    Pump();
    edit.GetCaretInfo(info);
    EXPECT_TRUE(info.alignRight);
    EXPECT_TRUE(info.hasFocus);
    EXPECT_EQ(info.caretLine, 1);
    Select(0, 0);
    edit.GetCaretInfo(info);
    EXPECT_TRUE(info.centred);
}

TEST_F(EditFixture, ZoomIsAViewFactorThatLeavesSizesAlone)
{
    auto secondLineTop = [&] {
        RichPoint point;
        Win_SendMessage(edit.GetWindow(), kEmPosFromChar, reinterpret_cast<uintptr_t>(&point), 12);
        return point.y;
    };
    EXPECT_FLOAT_EQ(edit.GetZoom(), 1.0f);
    const int32_t plain = secondLineTop();
    edit.SetZoom(1.5f);
    EXPECT_FLOAT_EQ(edit.GetZoom(), 1.5f);
    // The view is laid out larger: the second paragraph starts half as far down again.
    EXPECT_NEAR(secondLineTop(), plain * 1.5, plain * 0.15);
    CRichCaretInfo info;
    edit.GetCaretInfo(info);
    EXPECT_EQ(info.sizePixels, 44);
    edit.SetZoom(100.0f);  // beyond what the engine takes: the zoom stays
    EXPECT_FLOAT_EQ(edit.GetZoom(), 1.5f);
}

TEST_F(EditFixture, TypingNotifiesAsTheEventMaskAsks)
{
    edit.SetFocus();
    Pump();
    parent.commands.clear();
    WinInject_Key(edit.GetWindow(), 'X', true, kKeyStateShift, "X");
    Pump();
    EXPECT_NE(std::find(parent.commands.begin(), parent.commands.end(), kEnChange), parent.commands.end());
    EXPECT_NE(std::find(parent.commands.begin(), parent.commands.end(), kEnUpdate), parent.commands.end());
    EXPECT_NE(std::find(parent.filtered.begin(), parent.filtered.end(), kMsgChar), parent.filtered.end());
    int32_t length = edit.GetTextLengthChars();
    EXPECT_EQ(length, 19);
    EXPECT_TRUE(edit.GetModify());

    // The parent keeps a character from the control.
    parent.holdKeys = true;
    WinInject_Key(edit.GetWindow(), 'Y', true, kKeyStateShift, "Y");
    Pump();
    EXPECT_EQ(edit.GetTextLengthChars(), length);

    // Changes by the program are not the user's.
    parent.commands.clear();
    edit.ClearModify();
    edit.ReplaceSelOrAll(u"new");
    Pump();
    EXPECT_TRUE(parent.commands.empty());
}

TEST_F(EditFixture, RichTextMovesThroughAnArchiveIntoAHost)
{
    Select(0, 5);
    edit.SetSelBold(true);
    edit.SetSelColor(0x000000FF);
    Select(12, 18);
    edit.AlignRight();

    CBinArchive out;
    out.OpenMemoryWrite(0);
    ASSERT_TRUE(edit.StreamArchiveWnd(out));
    // One chunk: its header, the int32 length, then exactly that many bytes of RTF.
    std::string stored(reinterpret_cast<const char*>(out.GetBuffer()), size_t(out.GetLength()));
    CBinArchive in;
    in.OpenMemoryRead(stored.data(), stored.size());
    CArchiveChunk chunk(in);
    int32_t length = in.ReadInt();
    int64_t at = in.GetStream()->GetPosition();
    EXPECT_EQ(at + length, int64_t(stored.size()));
    EXPECT_EQ(stored.compare(size_t(at), 6, "{\\rtf1"), 0);

    CTextHost host;
    in.Rewind();
    ASSERT_TRUE(CRichEditCtrl::StreamArchive(in, host));
    EXPECT_EQ(HostText(host), u"Hello world\rSecond");
    RichRange range{1, 3};
    host.TxSendMessage(kEmExSetSel, 0, reinterpret_cast<intptr_t>(&range));
    RichCharFormat format;
    host.TxSendMessage(kEmGetCharFormat, kScfSelection, reinterpret_cast<intptr_t>(&format));
    EXPECT_TRUE(format.effects & kCfeBold);
    EXPECT_EQ(format.colour, 0x000000FFu);
    EXPECT_EQ(format.height, 44 * kRichTwipsPerPixel);
    EXPECT_EQ(std::u16string(format.face), u"Arial");
    range = RichRange{14, 14};
    host.TxSendMessage(kEmExSetSel, 0, reinterpret_cast<intptr_t>(&range));
    RichParaFormat para;
    host.TxSendMessage(kEmGetParaFormat, 0, reinterpret_cast<intptr_t>(&para));
    EXPECT_EQ(para.alignment, kPfaRight);

    // And back from the host into another window, replacing its text.
    CBinArchive again;
    again.OpenMemoryWrite(0);
    ASSERT_TRUE(CRichEditCtrl::StreamArchive(again, host));
    CRichEditCtrl other;
    ASSERT_TRUE(other.Create(parent.window) || other.GetWindow());
    again.Rewind();
    CBinArchive load;
    load.OpenMemoryRead(again.GetBuffer(), size_t(again.GetLength()));
    ASSERT_TRUE(other.StreamArchiveWnd(load));
    EXPECT_EQ(TextOf(other.GetWindow()), u"Hello world\rSecond");
}

// The stored length runs past the bytes present: the stream callback fails, streaming
// ends, the text stays and nothing is thrown.
TEST_F(EditFixture, ATruncatedArchiveFailsTheStreamWithoutThrowing)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    {
        CArchiveChunk chunk(out);
        out.WriteInt(1000);
        out.WriteBytes("{\\rtf1 cut", 10);
        chunk.End();
    }
    CBinArchive in;
    in.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
    bool ok = true;
    EXPECT_NO_THROW(ok = edit.StreamArchiveWnd(in));
    EXPECT_FALSE(ok);
    EXPECT_EQ(TextOf(edit.GetWindow()), u"Hello world\rSecond");

    // Bytes that are not RTF fail the same way.
    CBinArchive junk;
    junk.OpenMemoryWrite(0);
    {
        CArchiveChunk chunk(junk);
        junk.WriteInt(5);
        junk.WriteBytes("plain", 5);
        chunk.End();
    }
    CBinArchive junkIn;
    junkIn.OpenMemoryRead(junk.GetBuffer(), size_t(junk.GetLength()));
    EXPECT_FALSE(edit.LoadRichText(junkIn, true));
    EXPECT_EQ(TextOf(edit.GetWindow()), u"Hello world\rSecond");
}

TEST(TextHost, DrawsOnAWorkerThreadInsideItsRectangleOnly)
{
    // Big centred text in the host; the drawing itself on another thread.
    CTextHost host;
    EXPECT_EQ(host.TxGetPropertyBits(0xFFFF), kTxtBitRichText | kTxtBitMultiLine | kTxtBitReadOnly);
    RichSetText set;
    host.TxSendMessage(kEmSetTextEx, reinterpret_cast<uintptr_t>(&set), reinterpret_cast<intptr_t>(u"Velmor text\rline two is longer than the box"));
    host.TxSendMessage(0x00B1, 0, -1);
    RichCharFormat format;
    format.mask = kCfmSize | kCfmColor | kCfmBold;
    format.effects = kCfeBold;
    format.height = 28 * kRichTwipsPerPixel;
    format.colour = 0x002020FF;  // red
    host.TxSendMessage(kEmSetCharFormat, kScfSelection, reinterpret_cast<intptr_t>(&format));
    RichParaFormat para;
    para.mask = kPfmAlignment;
    para.alignment = kPfaCenter;
    host.TxSendMessage(kEmSetParaFormat, 0, reinterpret_cast<intptr_t>(&para));

    const CRectV rect(40, 30, 260, 110);
    bool drawn = false, saved = false;
    int inside = 0, outside = 0, reddish = 0;
    std::thread worker([&] {
        CDrawDC dc;
        if (!dc.CreateCompatible(nullptr) || !dc.ResizeBitmap(160, 320)) return;
        drawn = host.Draw(rect, dc);
        const DrawBitmap* bitmap = dc.GetSelectedBitmap();
        saved = DrawBitmap_SavePng(bitmap, std::string(VELMOR_TEST_OUTPUT_DIR) + "/text-host.png");
        DrawPoint size = DrawBitmap_GetSize(bitmap);
        for (int32_t y = 0; y < size.y; ++y)
            for (int32_t x = 0; x < size.x; ++x) {
                uint32_t pixel = DrawBitmap_GetPixel(bitmap, x, y);
                if ((pixel >> 24) == 0) continue;
                // The host takes its bounds one pixel wider and taller.
                bool in = x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
                (in ? inside : outside) += 1;
                if (((pixel >> 16) & 0xFF) > 0x80 && (pixel & 0xFF) < 0x80) ++reddish;
            }
    });
    worker.join();
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(saved);
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(reddish, 100);
    CPointV scroll(5, 5);
    host.GetScrollPos(scroll);
    EXPECT_EQ(scroll.x, 0);
    EXPECT_EQ(scroll.y, 0);
}
