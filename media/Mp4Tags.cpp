/*
 * Turns the "udta" box of an MP4 file into CMediaTags and builds a complete "meta" box from such a
 * record. Reading goes downwards: the outer header is checked, the nested boxes are walked
 * recursively, and item lists and analysis boxes go to their own readers, which fill the record.
 * Each nested box is left by seeking to its declared end, so damage inside it costs the rest of
 * that box but not its siblings. Writing only appends: a box starts with a zero size, its payload
 * follows, and the size is filled in while the box is still the last thing in the stream.
 */
#include "media/Mp4Tags.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "media/MediaTags.h"
#include "media/XBuffer.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// Packs four characters with the first in the highest byte, the order ReadBe32 yields, so types
// compare as plain integers. The array length of 5 counts the terminator, so a literal of another
// length does not compile. "data" becomes 0x64617461.
constexpr uint32_t Fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
// An item type whose first byte is 0xA9.
constexpr uint32_t Copyright(const char (&s)[4])
{
    // "alb" gives 0xA9616C62. The lead byte is put in as a number because it is not an ASCII
    // character.
    return 0xA9000000u | uint32_t(uint8_t(s[0])) << 16 | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2]));
}

constexpr uint32_t kAlbum = Copyright("alb");
constexpr uint32_t kArtist = Copyright("ART");
constexpr uint32_t kTitle = Copyright("nam");
constexpr uint32_t kOrganization = Copyright("wrt");
constexpr uint32_t kGenreText = Copyright("gen");
constexpr uint32_t kDescription = Copyright("cmt");
constexpr uint32_t kTool = Copyright("too");
constexpr uint32_t kTempo = Fourcc("tmpo");
constexpr uint32_t kGenreNumber = Fourcc("gnre");

// These go into the "data" boxes written here. The reader ignores the indicator it finds and tells
// numbers from texts by item type.
constexpr int32_t kTextIndicator = 1;
constexpr int32_t kIntegerIndicator = 21;
// The longest value kept from one item, in bytes; the rest of a longer one is skipped.
constexpr int64_t kItemValueMax = 4095;
// Counted in bytes, so at most 1000 UTF-16 units are read.
constexpr int64_t kAnalysisTextMax = 2000;
constexpr size_t kWrittenTextMax = 499;
// Boxes inside "meta" may hold further "meta" boxes; deeper ones are not looked into.
constexpr int kMaxMetaDepth = 4;

// 41496C9F-89B2-4E0F-A681-E33F21E96DA5 as the program stores it.
constexpr uint8_t kAnalysisId[16] = {0x9F, 0x6C, 0x49, 0x41, 0xB2, 0x89, 0x0F, 0x4E,
                                     0xA6, 0x81, 0xE3, 0x3F, 0x21, 0xE9, 0x6D, 0xA5};

// The ID3v1 genre list as "gnre" numbers it, from 1.
constexpr const char16_t* kGenres[] = {
    u"Blues", u"Classic Rock", u"Country", u"Dance", u"Disco", u"Funk", u"Grunge", u"Hip-Hop", u"Jazz", u"Metal",
    u"New Age", u"Oldies", u"Other", u"Pop", u"R&B", u"Rap", u"Reggae", u"Rock", u"Techno", u"Industrial",
    u"Alternative", u"Ska", u"Death Metal", u"Pranks", u"Soundtrack", u"Euro-Techno", u"Ambient", u"Trip-Hop",
    u"Vocal", u"Jazz+Funk", u"Fusion", u"Trance", u"Classical", u"Instrumental", u"Acid", u"House", u"Game",
    u"Sound Clip", u"Gospel", u"Noise", u"AlternRock", u"Bass", u"Soul", u"Punk", u"Space", u"Meditative",
    u"Instrumental Pop", u"Instrumental Rock", u"Ethnic", u"Gothic", u"Darkwave", u"Techno-Industrial",
    u"Electronic", u"Pop-Folk", u"Eurodance", u"Dream", u"Southern Rock", u"Comedy", u"Cult", u"Gangsta",
    u"Top 40", u"Christian Rap", u"Pop/Funk", u"Jungle", u"Native American", u"Cabaret", u"New Wave",
    u"Psychedelic", u"Rave", u"Showtunes", u"Trailer", u"Lo-Fi", u"Tribal", u"Acid Punk", u"Acid Jazz", u"Polka",
    u"Retro", u"Musical", u"Rock & Roll", u"Hard Rock", u"Folk", u"Folk-Rock", u"National Folk", u"Swing",
    u"Fast Fusion", u"Bebop", u"Latin", u"Revival", u"Celtic", u"Bluegrass", u"Avantgarde", u"Gothic Rock",
    u"Progressive Rock", u"Psychedelic Rock", u"Symphonic Rock", u"Slow Rock", u"Big Band", u"Chorus",
    u"Easy Listening", u"Acoustic", u"Humour", u"Speech", u"Chanson", u"Opera", u"Chamber Music", u"Sonata",
    u"Symphony", u"Booty Bass", u"Primus", u"Porn Groove", u"Satire", u"Slow Jam", u"Club", u"Tango", u"Samba",
    u"Folklore", u"Ballad", u"Power Ballad", u"Rhythmic Soul", u"Freestyle", u"Duet", u"Punk Rock",
    u"Drum Solo", u"A Cappella", u"Euro-House", u"Dance Hall"};
constexpr int32_t kGenreCount = int32_t(sizeof kGenres / sizeof kGenres[0]);
// A name's position is its number, so a name added or dropped in the middle would shift all those
// behind it. This catches a changed count, but not two names swapped.
static_assert(kGenreCount == 126);

// Leaves v as it was on a short read, so the result must be tested before v is used.
bool ReadBe32(CFileStream& s, uint32_t& v)
{
    uint8_t b[4];
    if (s.Read(b, 4) != 4) return false;
    v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
}

void WriteBe32(CFileStream& s, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    s.Write(b, 4);
}

void WriteBe16(CFileStream& s, uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    s.Write(b, 2);
}

// Writes the size of the box that starts at start and ends at the stream's end.
void PatchSize(CFileStream& s, int64_t start)
{
    // The size is measured to the stream's end, so this must run before anything that does not
    // belong to the box is appended.
    const int64_t end = s.SeekToEnd();
    s.SeekTo(start);
    WriteBe32(s, uint32_t(end - start));
    // Back to the end, or the next write would land on the payload just behind the size field.
    s.SeekToEnd();
}

CStr TagText(const std::string& bytes)
{
    const std::u16string wide = Wide_FromTagText(bytes);
    return CStr(wide.c_str(), int(wide.size()));
}

// At most max bytes of the UTF-8 text, never ending inside a character.
std::string CutUtf8(std::string text, size_t max)
{
    if (text.size() <= max) return text;
    // Here text[n] is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so it moves back: with max 499 and a three-byte character at 498 to 500,
    // n goes to 498 and the whole character is left out.
    size_t n = max;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

void ApplyItem(uint32_t type, const std::string& value, CMediaTags& tags)
{
    // Reads two bytes, high one first: 0x00 0x80 is 128. Call it only after checking that value
    // holds two.
    auto number = [&value]() { return int32_t(uint8_t(value[0])) << 8 | uint8_t(value[1]); };
    switch (type) {
    case kAlbum: tags.SetAlbum(TagText(value)); break;
    case kArtist: tags.SetArtist(TagText(value)); break;
    case kTitle: tags.SetTitle(TagText(value)); break;
    case kOrganization: tags.SetOrganization(TagText(value)); break;
    case kGenreText: tags.SetGenre(TagText(value)); break;
    case kDescription: tags.SetDescription(TagText(value)); break;
    case kTool: tags.SetToolName(TagText(value)); break;
    case kTempo:
        if (value.size() == 2) {
            const auto bpm = float(number());
            // A tempo outside the accepted range is stored as -1 and replaces what the record
            // held.
            tags.SetTempo(bpm >= kTempoMin && bpm <= kTempoMax ? bpm : -1.0f);
        }
        break;
    case kGenreNumber:
        if (value.size() == 2) tags.SetGenre(Mp4Tags_GenreName(number()));
        break;
    default: break;
    }
}

// Reads the box at the current position and leaves the stream at its end, whatever its payload
// reader consumed. A result of 0 stops the caller's loop. Unknown types are stepped over and count
// as success.
int ReadBoxAt(CFileStream& s, CMediaTags& tags, int64_t end, int depth)
{
    const int64_t start = s.GetPosition();
    uint32_t size = 0, type = 0;
    // A zero size stops here before the type is read, since a box without length could not move
    // the walk forward.
    if (start < 0 || end - start < 8 || !ReadBe32(s, size) || size == 0 || !ReadBe32(s, type)) return 0;
    // A box never reaches past the box that holds it.
    if (size < 8 || int64_t(size) > end - start) return 0;
    const int64_t boxEnd = start + int64_t(size);
    if (type == Fourcc("meta")) {
        // The payload opens with four bytes of version and flags, so 12 is the least size that
        // holds them. Depths 0 to 3 are opened; a "meta" at depth 4 is stepped over like an
        // unknown box, which bounds the recursion.
        if (size >= 12 && depth < kMaxMetaDepth) {
            s.SeekBy(4);  // version and flags
            while (s.GetPosition() < boxEnd && ReadBoxAt(s, tags, boxEnd, depth + 1)) {
            }
        }
    } else if (type == Fourcc("ilst")) {
        Mp4Tags_ReadItems(int64_t(size) - 8, s, tags);
    } else if (type == Fourcc("uuid") && size != 8) {
        Mp4Tags_ReadAnalysisBox(s, int64_t(size) - 8, tags);
    }
    // A child that failed only ended the inner loop. Seeking to the declared end lets the siblings
    // behind this box still be read.
    return s.SeekTo(boxEnd) ? 1 : 0;
}

}  // namespace

CStr Mp4Tags_GenreName(int32_t number)
{
    // Numbers above the list are clamped to kGenreCount, one past the last index, which stands for
    // "no name": 126 gives index 125, "Dance Hall", while 127 and 500 both give 126 and an empty
    // string.
    const int32_t index = std::clamp(number - 1, 0, kGenreCount);
    return index < kGenreCount ? CStr(kGenres[index]) : CStr();
}

int Mp4Tags_Read(const CXBuffer* udta, CMediaTags& tags)
{
    if (!udta || !udta->GetValidData() || udta->GetLength() < 8) return 0;
    CFileStream s;
    s.InitOnBuffer(udta->GetValidData(), size_t(udta->GetLength()));
    uint32_t size32 = 0, type = 0;
    if (!ReadBe32(s, size32) || !ReadBe32(s, type)) return 0;
    uint64_t size = size32;
    // A 32-bit size of 1 means that the real size follows the type as 64 bits.
    if (size == 1) {
        uint32_t high = 0, low = 0;
        if (!ReadBe32(s, high) || !ReadBe32(s, low)) return 0;
        size = uint64_t(high) << 32 | low;
    }
    if (size == 0 || type != Fourcc("udta")) return 0;
    const int64_t length = s.GetLength();
    // The smaller of declared size and copied bytes wins: 4096 declared with 1000 present ends the
    // walk at 1000. Comparing unsigned before the cast keeps a huge 64-bit size from turning
    // negative.
    const int64_t end = size < uint64_t(length) ? int64_t(size) : length;
    while (s.GetPosition() < end && ReadBoxAt(s, tags, end, 0)) {
    }
    return 1;
}

int Mp4Tags_ReadBox(CFileStream& stream, CMediaTags& tags, int64_t end) { return ReadBoxAt(stream, tags, end, 0); }

// Walks items laid out as size, type, then a "data" box of size, type, indicator, locale and
// value. A return on damage keeps the items already applied.
void Mp4Tags_ReadItems(int64_t payloadSize, CFileStream& s, CMediaTags& tags)
{
    const int64_t start = s.GetPosition();
    if (start < 0 || payloadSize <= 0) return;
    const int64_t end = start + payloadSize;
    std::string value;
    while (s.GetPosition() < end - 1) {
        const int64_t itemStart = s.GetPosition();
        uint32_t itemSize = 0, itemType = 0, dataSize = 0, dataType = 0, indicator = 0, locale = 0;
        if (!ReadBe32(s, itemSize) || !ReadBe32(s, itemType)) return;
        // Each item lies inside the list and moves the walk forward.
        if (itemSize < 8 || int64_t(itemSize) > end - itemStart) return;
        const int64_t itemEnd = itemStart + int64_t(itemSize);
        // An item must begin with a "data" box; with any other the walk over the list ends.
        if (!ReadBe32(s, dataSize) || !ReadBe32(s, dataType) || dataType != Fourcc("data")) return;
        if (!ReadBe32(s, indicator) || !ReadBe32(s, locale)) return;
        // The data size counts its own 16 header bytes. A tempo item has 26 bytes in all: 8 for
        // the item header and a data size of 18, which leaves a length of 2.
        const int64_t length = int64_t(dataSize) - 16;
        if (length < 0) return;
        // The item's end is a limit too, so an overstated data size cannot pull in bytes of the
        // next item. In an item shorter than 24 bytes this goes negative, hence the max below.
        const int64_t take = std::min({length, kItemValueMax, itemEnd - s.GetPosition()});
        value.assign(size_t(std::max<int64_t>(take, 0)), '\0');
        if (take > 0) value.resize(s.Read(value.data(), size_t(take)));
        if (itemType == kTempo || itemType == kGenreNumber) {
            // The declared length is tested as well as the bytes received, so neither a longer
            // number nor a truncated one is taken for a 16-bit value.
            if (length == 2 && value.size() == 2) ApplyItem(itemType, value, tags);
        } else {
            // A text ends at its first zero byte.
            const size_t zero = value.find('\0');
            if (zero != std::string::npos) value.resize(zero);
            ApplyItem(itemType, value, tags);
        }
        // Skips whatever was not read, such as the tail of a long text or further boxes in the
        // item.
        if (!s.SeekTo(itemEnd)) return;
    }
}

void Mp4Tags_ReadAnalysisBox(CFileStream& s, int64_t payloadSize, CMediaTags& tags)
{
    uint8_t id[16];
    // Other programs use "uuid" boxes too; one with a foreign identifier leaves the record alone.
    if (payloadSize < 16 || s.Read(id, 16) != 16 || !std::equal(id, id + 16, kAnalysisId)) return;
    const int64_t want = std::min(payloadSize - 16, kAnalysisTextMax);
    std::string bytes(size_t(want), '\0');
    // A short read drops the tag entirely instead of parsing part of it.
    if (want > 0 && s.Read(bytes.data(), size_t(want)) != size_t(want)) return;
    std::u16string text;
    // Units are stored low byte first, unlike the big-endian box fields: 0x41 0x00 is "A". An odd
    // last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    tags.ParseAnalysisTag(CStr(text.c_str(), int(text.size())));
}

// The stream must be positioned at its end, because both sizes are measured from here to there.
void Mp4Tags_WriteItem(uint32_t type, CFileStream& s, const CStr& text, bool integer)
{
    const int64_t itemStart = s.GetPosition();
    WriteBe32(s, 0);
    WriteBe32(s, type);
    const int64_t dataStart = s.GetPosition();
    WriteBe32(s, 0);
    WriteBe32(s, Fourcc("data"));
    WriteBe32(s, uint32_t(integer ? kIntegerIndicator : kTextIndicator));
    WriteBe32(s, 0);
    if (integer) {
        const std::string digits = text.ToUtf8();
        // Rounds halves up: "127.5" becomes 128 and "127.4" becomes 127. Text that does not start
        // with a number counts as 0.
        const double value = std::floor(std::strtod(digits.c_str(), nullptr) + 0.5);
        // Clamping comes before the cast because converting a double beyond the int32_t range is
        // undefined. The limits admit signed and unsigned 16-bit values, so -1 is written as
        // 0xFFFF.
        WriteBe16(s, uint16_t(int32_t(std::clamp(value, -32768.0, 65535.0))));
    } else {
        const std::string bytes = CutUtf8(Wide_ToAnsi(std::u16string_view(text.GetString(), size_t(text.GetLength()))),
                                          kWrittenTextMax);
        s.Write(bytes.data(), bytes.size());
    }
    // Both boxes end at the same place, so both are patched before the next item is appended.
    PatchSize(s, dataStart);
    PatchSize(s, itemStart);
}

void Mp4Tags_WriteAnalysisBox(CFileStream& s, const CStr& text)
{
    const int64_t start = s.GetPosition();
    WriteBe32(s, 0);
    WriteBe32(s, Fourcc("uuid"));
    s.Write(kAnalysisId, sizeof kAnalysisId);
    std::string bytes;
    // The bound is inclusive so that the terminator, at which the reader stops, is written too.
    // Ten characters make a box of 8 + 16 + 22 = 46 bytes.
    for (int i = 0; i <= text.GetLength(); ++i) {
        const char16_t c = text.GetAt(i);  // the terminating zero at the end
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    s.Write(bytes.data(), bytes.size());
    PatchSize(s, start);
}

namespace {

// A free-form item: its owner ("mean"), its name and a text.
void WriteFreeformItem(CFileStream& s, const char* mean, const char* name, const std::string& text)
{
    const int64_t itemStart = s.GetPosition();
    WriteBe32(s, 0);
    WriteBe32(s, Fourcc("----"));
    for (const auto& [type, value] : {std::pair<uint32_t, const char*>{Fourcc("mean"), mean}, {Fourcc("name"), name}}) {
        // The 12 bytes are size, type, and version and flags; "iTunSMPB" with its eight characters
        // gives 20.
        WriteBe32(s, uint32_t(12 + std::strlen(value)));
        WriteBe32(s, type);
        WriteBe32(s, 0);
        s.Write(value, std::strlen(value));
    }
    WriteBe32(s, uint32_t(16 + text.size()));
    WriteBe32(s, Fourcc("data"));
    WriteBe32(s, uint32_t(kTextIndicator));
    WriteBe32(s, 0);
    s.Write(text.data(), text.size());
    PatchSize(s, itemStart);
}

// The priming, padding and presented samples in the form players of audio files read.
std::string GaplessText(const Mp4Gapless& g)
{
    char text[160];
    // Players expect fixed-width hexadecimal, so negatives become 0 and the first two counts are
    // capped at 32 bits to stay at eight digits. Priming 2112, padding 960 and 44100 samples give
    // " 00000000 00000840 000003C0 000000000000AC44".
    std::snprintf(text, sizeof text, " 00000000 %08X %08X %016llX", uint32_t(std::clamp<int64_t>(g.priming, 0, UINT32_MAX)),
                  uint32_t(std::clamp<int64_t>(g.padding, 0, UINT32_MAX)),
                  static_cast<unsigned long long>(std::max<int64_t>(g.samples, 0)));
    std::string out = text;
    for (int i = 0; i < 8; ++i) out += " 00000000";
    return out;
}

}  // namespace

HeapBlock Mp4Tags_Build(const CMediaTags& tags, int64_t& size, const Mp4Gapless* gapless)
{
    size = 0;
    CFileStream s;
    s.InitInMemory(10000);
    // Placeholder for the size of the whole block, filled in by the last PatchSize, which uses
    // offset 0.
    WriteBe32(s, 0);
    WriteBe32(s, Fourcc("meta"));
    WriteBe32(s, 0);
    // "hdlr": pre-defined 0, handler "mdir", reserved "appl", 0, 0, an empty name.
    WriteBe32(s, 34);
    WriteBe32(s, Fourcc("hdlr"));
    WriteBe32(s, 0);
    WriteBe32(s, 0);
    WriteBe32(s, Fourcc("mdir"));
    WriteBe32(s, Fourcc("appl"));
    WriteBe32(s, 0);
    WriteBe32(s, 0);
    // Eight four-byte fields and these two bytes make the 34 declared above. If a field changes,
    // that number must follow, or the walk would look for "ilst" in the wrong place.
    WriteBe16(s, 0);

    const int64_t ilst = s.GetPosition();
    WriteBe32(s, 0);
    WriteBe32(s, Fourcc("ilst"));
    const struct {
        uint32_t type;
        const CStr& text;
    } texts[] = {{kAlbum, tags.GetAlbum()},        {kArtist, tags.GetArtist()},
                 {kTitle, tags.GetTitle()},        {kOrganization, tags.GetOrganization()},
                 {kGenreText, tags.GetGenre()},    {kDescription, tags.GetDescription()}};
    for (const auto& t : texts)
        if (!t.text.IsEmpty()) Mp4Tags_WriteItem(t.type, s, t.text, false);
    CStr tool = tags.GetToolName();
    tool += u" ";
    tool += tags.GetToolVersion();
    // Needs no test for empty text, as the joining space is always there.
    Mp4Tags_WriteItem(kTool, s, tool, false);
    const CStr bpm = tags.FormatBpm();
    if (!bpm.IsEmpty()) Mp4Tags_WriteItem(kTempo, s, bpm, true);
    // Goes last in the list: its first inner box is "mean", at which Mp4Tags_ReadItems stops, so
    // items behind it would not be read back.
    if (gapless) WriteFreeformItem(s, "com.apple.iTunes", "iTunSMPB", GaplessText(*gapless));
    // Must come before the analysis box is appended, or the list's size would cover that box as
    // well.
    PatchSize(s, ilst);

    // The analysis tag only when it carries something: an unanalysed record without
    // lead-in or length gets no box.
    if (tags.IsAnalysed() || tags.GetLeadIn() >= 0.0 || tags.GetLength() >= 0.0)
        Mp4Tags_WriteAnalysisBox(s, tags.FormatAnalysisTag());
    PatchSize(s, 0);
    // Taken while the stream still holds the buffer that the next line hands over.
    size = s.GetLength();
    HeapBlock block = s.DetachBuffer();
    if (!block) size = 0;
    return block;
}

}  // namespace velmor
