/*
 * Builds small TIFF blocks in memory and checks what CExifReader makes of them: texts, raw values,
 * which directory answers first, and the result code for damaged data. Block writes the header and
 * then each directory that AddIfd appends, in either byte order. A pointer to a later directory is
 * first written as 0 and filled in by PatchField once its offset is known. IFD0 has to be the
 * first directory added, because the header points right behind itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/ExifReader.h"

using namespace velmor;

namespace {

using Bytes = std::vector<uint8_t>;

// A TIFF structure written in either byte order: the header, IFDs and their values.
class Block {
public:
    // The byte order must be known before the first Put16. The header takes 8 bytes: two order
    // marks, the number 42 and the offset 8 of the first IFD.
    explicit Block(bool big) : m_big(big)
    {
        Put8(big ? 'M' : 'I');
        Put8(big ? 'M' : 'I');
        Put16(42);
        Put32(8);
    }
    struct Entry {
        uint16_t tag;
        uint16_t type;
        // Written as given and not checked against value, which lets a test declare more data than
        // it supplies.
        uint32_t count;
        Bytes value;  // already in the block's order; up to 4 bytes lie in the field
    };
    // Writes an IFD at the end and returns its offset; values beyond 4 bytes follow it.
    uint32_t AddIfd(const std::vector<Entry>& entries, uint32_t next = 0, uint16_t declared = 0xFFFF)
    {
        const uint32_t at = uint32_t(m_bytes.size());
        // 0xFFFF stands for the true number of entries. Another number is written as it is, for a
        // directory that misstates its length.
        Put16(declared == 0xFFFF ? uint16_t(entries.size()) : declared);
        // Long values start behind the 2-byte count, 12 bytes per entry and the 4-byte next
        // offset. Five entries at offset 8 give 8 + 2 + 60 + 4 = 74, and an 8-byte value there
        // puts the next one at 82. The last loop must append the values in the order in which this
        // one assigns offsets.
        uint32_t data = at + 2 + 12 * uint32_t(entries.size()) + 4;
        for (const Entry& e : entries) {
            Put16(e.tag);
            Put16(e.type);
            Put32(e.count);
            if (e.value.size() <= 4) {
                Bytes field = e.value;
                // Short values sit at the start of the field in both byte orders, with zeros
                // behind them.
                field.resize(4, 0);
                m_bytes.insert(m_bytes.end(), field.begin(), field.end());
            } else {
                Put32(data);
                data += uint32_t(e.value.size());
            }
        }
        Put32(next);
        for (const Entry& e : entries)
            if (e.value.size() > 4) m_bytes.insert(m_bytes.end(), e.value.begin(), e.value.end());
        return at;
    }
    Bytes U16(uint16_t v) const { return m_big ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)}; }
    Bytes U32(uint32_t v) const
    {
        Bytes b = m_big ? Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}
                        : Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return b;
    }
    static Entry Ascii(uint16_t tag, const std::string& text)
    {
        Bytes v(text.begin(), text.end());
        // The closing zero is part of the count: "Cam" makes 4 bytes and stays in the field,
        // "Model X" makes 8 and moves out of it.
        v.push_back(0);
        return Entry{tag, 2, uint32_t(v.size()), v};
    }
    Entry Long(uint16_t tag, uint32_t value) const { return Entry{tag, 4, 1, U32(value)}; }
    // Patches the 32-bit value field of entry index of the IFD at ifd.
    void PatchField(uint32_t ifd, int index, uint32_t value)
    {
        const Bytes b = U32(value);
        // Skips the directory's count, the earlier entries and this entry's tag, type and count.
        // Entry 4 of the IFD at 8 is patched at 8 + 2 + 48 + 8 = 66. The entry must already have
        // been written.
        std::memcpy(&m_bytes[ifd + 2 + 12 * index + 8], b.data(), 4);
    }
    const Bytes& Get() const { return m_bytes; }

private:
    void Put8(uint8_t v) { m_bytes.push_back(v); }
    void Put16(uint16_t v)
    {
        const Bytes b = U16(v);
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    }
    void Put32(uint32_t v)
    {
        const Bytes b = U32(v);
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    }
    bool m_big;
    Bytes m_bytes;
};

std::u16string Text(const CExifReader& reader, int32_t tag) { return reader.GetTagText(tag).GetString(); }

int Parse(CExifReader& reader, const Bytes& bytes) { return reader.Parse(bytes.data(), uint32_t(bytes.size())); }

}  // namespace

TEST(ExifReader, BothByteOrdersGiveTheSameTexts)
{
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        Block block(big);
        // "Cam" and its zero fill the value field; the others lie beyond it. The Exif IFD
        // holds Artist too, which IFD0 answers first.
        const uint32_t ifd0 = block.AddIfd({Block::Ascii(kExifTagMake, "Cam"), Block::Ascii(kExifTagModel, "Model X"),
                                            Block::Ascii(kExifTagArtist, "Ann \xC3\xA9"),
                                            Block::Ascii(kExifTagCopyright, "caf\xE9"), block.Long(34665, 0)});
        const uint32_t exif = block.AddIfd({Block::Ascii(kExifTagArtist, "Not this"),
                                            Block::Ascii(kExifTagSoftware, "Tool 2")});
        block.PatchField(ifd0, 4, exif);
        CExifReader reader;
        ASSERT_EQ(Parse(reader, block.Get()), kExifOk);
        EXPECT_EQ(Text(reader, kExifTagMake), u"Cam");
        EXPECT_EQ(Text(reader, kExifTagModel), u"Model X");
        EXPECT_EQ(Text(reader, kExifTagArtist), u"Ann \u00E9");        // UTF-8
        // A lone E9 byte is not valid UTF-8, whereas the pair C3 A9 in the artist's name is; that
        // difference decides how each text is read.
        EXPECT_EQ(Text(reader, kExifTagCopyright), u"caf\u00E9");      // Windows-1252
        EXPECT_EQ(Text(reader, kExifTagSoftware), u"Tool 2");
        EXPECT_EQ(Text(reader, 34665), u"");  // a LONG gives no text
        EXPECT_EQ(Text(reader, 999), u"");
        EXPECT_EQ(reader.GetIfd(CExifReader::kIfdExif).entries.size(), 2u);
    }
}

TEST(ExifReader, ValuesCountsAndLimits)
{
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        // Three RATIONALs of a GPS latitude, and an UNDEFINED value of 300 bytes.
        Block block(big);
        Bytes latitude;
        for (uint32_t v : {51u, 1u, 30u, 1u, 1234u, 100u}) {
            const Bytes b = block.U32(v);
            latitude.insert(latitude.end(), b.begin(), b.end());
        }
        const uint32_t ifd0 = block.AddIfd({Block::Entry{37510, 7, 300, Bytes(300, 'x')}, block.Long(34853, 0)});
        const uint32_t gps = block.AddIfd({Block::Entry{2, 5, 3, latitude}, Block::Entry{5, 1, 1, {1}}});
        block.PatchField(ifd0, 1, gps);
        CExifReader reader;
        ASSERT_EQ(Parse(reader, block.Get()), kExifOk);
        // Text ends at 127 characters although the value has 300 bytes.
        EXPECT_EQ(Text(reader, 37510), std::u16string(127, u'x'));
        const CExifReader::Entry* entry = reader.FindEntry(2);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->value.size(), 24u);
        // The same native integers are expected from both block orders, so the reader must have
        // swapped the values wherever the block's order is not the machine's. The last pair, 1234
        // over 100, means 12.34 seconds.
        uint32_t values[6];
        std::memcpy(values, entry->value.data(), sizeof values);
        EXPECT_EQ(std::vector<uint32_t>(values, values + 6), (std::vector<uint32_t>{51, 1, 30, 1, 1234, 100}));
    }

    struct Case {
        const char* name;
        Bytes bytes;
        int result;
    };
    std::vector<Case> cases;
    cases.push_back({"seven bytes", Bytes{'I', 'I', 42, 0, 8, 0, 0}, kExifDataEnded});
    cases.push_back({"empty", Bytes{}, kExifDataEnded});
    {
        Block block(false);
        // The entries are well formed and only their number is refused. The loop below also checks
        // that no text remains from them.
        std::vector<Block::Entry> many(201, Block::Ascii(kExifTagMake, "abc"));
        block.AddIfd(many);
        cases.push_back({"201 entries", block.Get(), kExifTooManyEntries});
    }
    {
        // count x 4 beyond 32 bits: refused before any value is allocated.
        Block block(true);
        // 0x40000001 * 4 is 0x100000004. Cut to 32 bits that would be 4, which looks like a value
        // that fits its field.
        block.AddIfd({Block::Ascii(kExifTagMake, "abc"), Block::Entry{273, 4, 0x40000001u, Bytes(8, 0)}});
        cases.push_back({"count overflow", block.Get(), kExifDataEnded});
    }
    {
        Block block(true);
        const uint32_t ifd0 = block.AddIfd({Block::Ascii(kExifTagModel, "long enough text")});
        // The text takes 17 bytes with its zero, so offset plus length would wrap to 1 in 32 bits
        // and seem to lie inside the block.
        block.PatchField(ifd0, 0, 0xFFFFFFF0u);
        cases.push_back({"value offset outside", block.Get(), kExifDataEnded});
    }
    {
        Block block(false);
        block.AddIfd({Block::Ascii(kExifTagMake, "abc")}, 0x7FFF0000u);
        cases.push_back({"next IFD outside", block.Get(), kExifDataEnded});
    }
    {
        Block block(false);
        // The block is 26 bytes long: 8 for the header and 2 + 12 + 4 for the directory. The
        // second declared entry would need bytes 22 to 33.
        block.AddIfd({Block::Ascii(kExifTagMake, "abc")}, 0, 3);  // declares more than it holds
        cases.push_back({"entries cut short", block.Get(), kExifDataEnded});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CExifReader reader;
        EXPECT_EQ(Parse(reader, c.bytes), c.result);
        if (c.result == kExifTooManyEntries) {
            EXPECT_EQ(Text(reader, kExifTagMake), u"");
        }
        // IFDs read before a failure stay; a failed directory keeps its earlier entries.
        if (std::string(c.name) == "next IFD outside" || std::string(c.name) == "entries cut short") {
            EXPECT_EQ(Text(reader, kExifTagMake), u"abc");
        }
    }
}
