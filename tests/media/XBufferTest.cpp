/*
 * Checks the pooled byte buffer through its public calls, with the window of valid bytes, a start
 * offset plus a length inside the capacity, as the state most cases watch. Each buffer comes from
 * MemMgr_GetXBuffer or CXBuffer::Xor and is handed to Held, whose destructor releases it. The
 * cases then move or fill the window and compare its bytes through Valid. Buffers laid over the
 * caller's own memory follow other rules and have a case of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/MemMgr.h"
#include "media/XBuffer.h"

using namespace velmor;

namespace {

std::string Valid(const CXBuffer& b)
{
    // The length is passed explicitly so that zero bytes inside the window are compared too.
    return std::string(reinterpret_cast<const char*>(b.GetValidData()), size_t(b.GetLength()));
}

// A buffer of the pool, released at the end of the test.
struct Held {
    CXBuffer* b;
    // Takes over the caller's reference. The pointer must not be null, because the destructor
    // calls Release through it.
    explicit Held(CXBuffer* buffer) : b(buffer) {}
    ~Held() { b->Release(); }
    CXBuffer* operator->() const { return b; }
};

TEST(XBuffer, AppendKeepsTheValidBytesAfterTheStartOffsetAndGrows)
{
    Held x(MemMgr_GetXBuffer(8, true));
    x->SetData("abcdef", 6);
    x->Consume(2);
    EXPECT_EQ(x->GetStartOffset(), 2);
    // The 4 bytes left after Consume and the 5 new ones need 9, more than the capacity of 8, so
    // the storage has to grow, and the window moves back to offset 0.
    ASSERT_EQ(x->Append("ghijk", 5), 1);
    EXPECT_EQ(Valid(*x.b), "cdefghijk");
    EXPECT_EQ(x->GetStartOffset(), 0);
    EXPECT_GE(x->GetCapacity(), 9);

    Held y(MemMgr_GetXBuffer(4, true));
    y->SetData("XY", 2);
    ASSERT_EQ(y->AppendBuffer(*x.b), 1);
    EXPECT_EQ(Valid(*y.b), "XYcdefghijk");
    // Source and destination are the same buffer here: growing must not lose the 11 bytes that are
    // still to be copied.
    ASSERT_EQ(y->AppendBuffer(*y.b), 1);
    EXPECT_EQ(Valid(*y.b), "XYcdefghijkXYcdefghijk");

    std::string many;
    for (int i = 0; i < 1000; ++i) {
        y->Append("0123456789", 10);
        many += "0123456789";
    }
    EXPECT_EQ(Valid(*y.b), "XYcdefghijkXYcdefghijk" + many);
}

TEST(XBuffer, WindowOperationsStayInsideTheStorage)
{
    Held x(MemMgr_GetXBuffer(10, true));
    x->SetData("0123456789ABC", 13);  // cut to the capacity
    EXPECT_EQ(Valid(*x.b), "0123456789");
    // Consume and SetLength clamp: consuming 3 of 10 leaves 7, so a length of 100 becomes 7;
    // consuming 12 stops at 10 with nothing left; negative arguments count as 0.
    struct Case {
        int32_t consume, setLength, start, length;
    } cases[] = {{3, 100, 3, 7}, {0, -4, 0, 0}, {12, 5, 10, 0}, {-2, 4, 0, 4}, {4, 4, 4, 4}};
    for (const Case& c : cases) {
        x->SetData("0123456789", 10);
        x->Consume(c.consume);
        x->SetLength(c.setLength);
        EXPECT_EQ(x->GetStartOffset(), c.start) << c.consume << ", " << c.setLength;
        EXPECT_EQ(x->GetLength(), c.length) << c.consume << ", " << c.setLength;
        EXPECT_LE(x->GetStartOffset() + x->GetLength(), x->GetCapacity());
    }

    x->SetData("abcd", 4);
    x->Consume(1);
    x->Reserve(64);
    EXPECT_EQ(x->GetCapacity(), 64);
    EXPECT_EQ(Valid(*x.b), "bcd");
    x->Clear();
    EXPECT_EQ(Valid(*x.b), std::string(3, '\0'));
}

TEST(XBuffer, SwapBytesBySampleWidth)
{
    // Bytes that do not fill a whole sample stay put, such as the ninth at 16 bits. A width of 12
    // is refused and changes nothing.
    struct Case {
        int32_t bits;
        int result;
        std::vector<uint8_t> after;
    } cases[] = {
        {8, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},   {16, 1, {2, 1, 4, 3, 6, 5, 8, 7, 9}},
        {24, 1, {3, 2, 1, 6, 5, 4, 9, 8, 7}},  {32, 1, {4, 3, 2, 1, 8, 7, 6, 5, 9}},
        {64, 1, {8, 7, 6, 5, 4, 3, 2, 1, 9}},  {12, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    const uint8_t bytes[] = {0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const Case& c : cases) {
        Held x(MemMgr_GetXBuffer(10, true));
        x->SetData(bytes, 10);
        x->Consume(1);  // samples at an odd address
        EXPECT_EQ(x->SwapBytes(c.bits), c.result) << c.bits;
        EXPECT_EQ(std::vector<uint8_t>(x->GetValidData(), x->GetValidData() + 9), c.after) << c.bits;
    }

    Held x(MemMgr_GetXBuffer(10, true));
    x->SetData(bytes + 1, 6);
    uint8_t out[6] = {};
    EXPECT_EQ(x->SwapBytes(24, out), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    // Six bytes hold no whole 64-bit sample, so the call reports 0, as it does for an empty
    // window.
    EXPECT_EQ(x->SwapBytes(64, out), 0);
    x->SetLength(0);
    EXPECT_EQ(x->SwapBytes(16), 0);
}

TEST(XBuffer, XorOfTwoSnapshotsRestoresEitherFromTheOther)
{
    Held a(MemMgr_GetXBuffer(16, true));
    Held b(MemMgr_GetXBuffer(16, true));
    a->SetData("hello world", 11);
    b->SetData("jello", 5);
    Held diff(CXBuffer::Xor(a.b, b.b));
    ASSERT_EQ(diff->GetLength(), 11);
    EXPECT_EQ(Valid(*diff.b).substr(5), " world");  // the longer one's tail
    EXPECT_EQ(diff->GetValidData()[0], uint8_t('h' ^ 'j'));
    // The shorter operand counts as padded with zeros, so the tail " world" passes through both
    // calls unchanged.
    Held back(CXBuffer::Xor(diff.b, b.b));
    EXPECT_EQ(Valid(*back.b), "hello world");
    EXPECT_EQ(CXBuffer::Xor(a.b, nullptr), nullptr);
}

TEST(XBuffer, WrappersKeepTheCallersBytes)
{
    char bytes[] = "caller";
    Held w(MemMgr_GetXBuffer(6, static_cast<void*>(bytes)));
    // SetData, Append and Reserve have no effect on a wrapper, while SwapBytes and Clear work in
    // place on the caller's array.
    w->SetData("zzzzzz", 6);
    EXPECT_EQ(w->Append("more", 4), 0);
    w->Reserve(100);
    EXPECT_EQ(w->GetCapacity(), 6);
    EXPECT_EQ(Valid(*w.b), "caller");
    w->Consume(2);
    EXPECT_EQ(w->SwapBytes(16), 1);
    EXPECT_EQ(std::string(bytes), "callre");
    w->Clear();
    // Clear zeroes from the window's start, so the two consumed bytes survive.
    EXPECT_EQ(std::string(bytes, 2), "ca");
}

}  // namespace
