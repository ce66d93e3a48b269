/*
 * Reads the header of an MP4 or QuickTime movie and turns it into track descriptions for playback.
 * Open walks the top-level boxes, loads the moov payload into memory and passes it to ParseMovie,
 * which goes down through ReadTrak and ReadStbl to the sample tables and the first sample
 * description. Then BuildIndex, BuildTrackInfo and ApplyEdits run for each track in that order, as
 * the last two look at the track's sample arrays. The nested readers keep box positions as offsets
 * into one shared buffer and set the cursor to a box's end when done with it, so unread or unknown
 * content is passed over.
 */
#include "media/Mp4Parser.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "foundation/FileStream.h"
#include "media/H264Config.h"
#include "media/MemMgr.h"
#include "media/Mp4Track.h"
#include "media/VideoFormat.h"
#include "media/Mpeg4Visual.h"
#include "media/XBuffer.h"

namespace velmor {

namespace {

// A compressed movie header inflates to at most this, and to at most this many times its
// compressed size.
constexpr uint64_t kMaxInflatedMovie = 64u << 20;
constexpr uint64_t kMaxInflateRatio = 1000;

// Offsets count from the start of the buffer the cursor was made over, not from the parent box, so
// a child's end can be compared with its parent's. After a successful ReadBox, start < payload <=
// end holds.
struct Box {
    uint32_t type = 0;
    size_t start = 0;    // offset of the size field
    size_t payload = 0;  // offset of the first byte after the header
    size_t end = 0;
};

// Reads the header of the box at r.pos, which must end within limit.
int32_t ReadBox(Mp4Bytes& r, size_t limit, Box& box)
{
    box.start = r.pos;
    if (limit > r.n)
        limit = r.n;
    // Too few bytes for a header gives kMp4NotUsable, while a size that contradicts its
    // surroundings gives kMp4Failed below. Callers pass both on or stop quietly, depending on how
    // much they need the box.
    if (r.pos + 8 > limit)
        return kMp4NotUsable;
    uint64_t size = r.U32();
    box.type = r.U32();
    size_t header = 8;
    // A size of 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
    if (size == 1) {
        if (r.pos + 8 > limit)
            return kMp4NotUsable;
        size = r.U64();
        header = 16;
    }
    if (size == 0)
        return kMp4NotUsable;
    // Comparing with the room left, instead of adding size to start, keeps a huge 64-bit size from
    // wrapping. With start 40 and limit 100, a size of 60 passes and 61 fails.
    if (size < header || size > limit - box.start)
        return kMp4Failed;
    // A uuid box carries a 16-byte extended type after its header, which is counted as header here
    // so that the payload begins behind it.
    if (box.type == Mp4Fourcc("uuid")) {
        header += 16;
        if (size < header)
            return kMp4Failed;
    }
    box.payload = box.start + header;
    box.end = box.start + static_cast<size_t>(size);
    // The cursor is left at the payload. Moving on to the next box is the caller's job, by setting
    // the position to the box's end.
    r.pos = box.payload;
    return kMp4Ok;
}

// Folds A to Z in each of the four bytes and passes other bytes unchanged, so "AVC1" and "avc1"
// find the same table row.
uint32_t Lower(uint32_t code)
{
    uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint32_t c = (code >> shift) & 0xFF;
        if (c >= 'A' && c <= 'Z')
            c += 32;
        out |= c << shift;
    }
    return out;
}

// Names the layout of the fixed fields in a sample entry. With None the entry keeps only its
// format code, and its child boxes are not read.
enum class Reader { None, Sound, Avc, Image, Short, H261, Mp4s, Drms, Samr };

// One known sample format. The code is compared with the entry's type after Lower. An entry's
// compressed flag later decides which version 1 sound field gives the bits per sample.
struct FormatRow {
    uint32_t code;
    Reader reader;
    int32_t codecId;
    bool compressed, chunkSample;
};

// A codec id of 0 is a placeholder for formats whose id can come from an esds descriptor, which
// overwrites the value set from this table.
const FormatRow kFormats[] = {
    {Mp4Fourcc("avc1"), Reader::Avc, 241, false, false},   {Mp4Fourcc("mp4v"), Reader::Image, 0, false, false},
    {Mp4Fourcc("mp4a"), Reader::Sound, 0, true, false},    {Mp4Fourcc("mp4s"), Reader::Mp4s, 0, false, false},
    {Mp4Fourcc("drms"), Reader::Drms, 0, false, false},    {Mp4Fourcc("samr"), Reader::Samr, 0, true, false},
    {Mp4Fourcc(".mp3"), Reader::Sound, 261, true, false},  {0x6D730055u, Reader::Sound, 261, true, false},
    {Mp4Fourcc("alac"), Reader::Sound, 262, true, false},  {Mp4Fourcc("alaw"), Reader::Sound, 259, true, true},
    {Mp4Fourcc("ulaw"), Reader::Sound, 260, true, true},   {Mp4Fourcc("ima4"), Reader::Sound, 273, true, true},
    {0x6D730002u, Reader::Sound, 274, true, true},         {0x6D730011u, Reader::Sound, 275, true, true},
    {Mp4Fourcc("sowt"), Reader::Sound, 257, false, true},  {Mp4Fourcc("twos"), Reader::Sound, 258, false, true},
    {Mp4Fourcc("in24"), Reader::Sound, 263, false, true},  {Mp4Fourcc("in32"), Reader::Sound, 264, false, true},
    {Mp4Fourcc("fl32"), Reader::Sound, 265, false, true},  {Mp4Fourcc("fl64"), Reader::Sound, 272, false, true},
    {Mp4Fourcc("h263"), Reader::Short, 242, false, false}, {Mp4Fourcc("s263"), Reader::Short, 242, false, false},
    {Mp4Fourcc("h261"), Reader::H261, 243, false, false},  {Mp4Fourcc("flv1"), Reader::Short, 514, false, false},
    {Mp4Fourcc("jpeg"), Reader::Image, 512, false, false}, {Mp4Fourcc("mjpa"), Reader::Image, 108, false, false},
    {Mp4Fourcc("mpg1"), Reader::Image, 106, false, false}, {Mp4Fourcc("mpg2"), Reader::Image, 101, false, false},
    {Mp4Fourcc("xdvb"), Reader::Image, 101, false, false}, {Mp4Fourcc("dvc "), Reader::Image, 513, false, false},
    {Mp4Fourcc("dvcp"), Reader::Image, 513, false, false}, {Mp4Fourcc("dvpp"), Reader::Image, 513, false, false},
    {Mp4Fourcc("rle "), Reader::Image, 515, false, false}, {Mp4Fourcc("wrle"), Reader::Image, 516, false, false},
    {Mp4Fourcc("cvid"), Reader::Image, 517, false, false}, {Mp4Fourcc("tiff"), Reader::Image, 518, false, false},
    {Mp4Fourcc("8bps"), Reader::Image, 520, false, false}, {Mp4Fourcc("png "), Reader::Image, 521, false, false},
    {Mp4Fourcc("tga "), Reader::Image, 522, false, false}, {Mp4Fourcc("tscc"), Reader::Image, 523, false, false},
    {Mp4Fourcc("rpza"), Reader::Image, 524, false, false}, {Mp4Fourcc("dx50"), Reader::Image, 525, false, false},
};

// Each byte gives 7 bits, high bits first, and a set top bit announces another byte, up to four.
// The bytes 0x81 0x05 give 1 * 128 + 5 = 133.
uint32_t DescriptorLength(Mp4Bytes& r)
{
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = r.U8();
        length = (length << 7) | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    return length;
}

// Works on its own copy of the cursor, so the caller's position does not move. It expects an
// elementary stream descriptor (tag 3), inside it a decoder configuration (tag 4), and inside that
// the codec's setup bytes (tag 5), which become esdsInfo.
void ReadEsds(Mp4Bytes r, Mp4SampleDesc& desc)
{
    r.Skip(4);
    if (r.U8() != 3 || r.bad)
        return;
    size_t end = r.pos;
    uint32_t length = DescriptorLength(r);
    // A stated length that runs past the payload is cut to it, so the loop ends with the box at
    // the latest.
    end = std::min(r.n, r.pos + length);
    desc.hasEsds = true;
    r.Skip(3);  // ES id and stream flags
    while (r.pos < end && !r.bad) {
        uint8_t tag = r.U8();
        if (tag == 4) {
            uint32_t len = DescriptorLength(r);
            size_t configEnd = std::min(r.n, r.pos + len);
            // Replaces the id taken from the format table: "mp4a" alone does not tell which audio
            // codec is inside.
            desc.codecId = r.U8();
            r.Skip(1);
            desc.bufferSize = r.U24();
            desc.maxBitRate = r.U32();
            desc.avgBitRate = r.U32();
            // Tag 5 is only peeked at before it is consumed; if another tag stands here, the outer
            // loop still gets to see it.
            if (r.pos < configEnd && r.p[r.pos] == 5) {
                r.Skip(1);
                uint32_t infoLength = DescriptorLength(r);
                // Setup bytes that claim more than the box holds are dropped and reading ends, but
                // the codec id and bit rates stored above remain.
                if (!r.bad && infoLength <= r.Left()) {
                    desc.esdsInfo.assign(r.Here(), r.Here() + infoLength);
                    r.Skip(infoLength);
                }
                else
                    return;
            }
        }
        else if (tag == 6)
            r.Skip(std::min<size_t>(DescriptorLength(r), r.Left()));
    }
}

// Replaces the earlier content of out, so the last box of a kind wins. A payload no longer than
// skip empties it.
void KeepPayload(const uint8_t* base, const Box& b, std::vector<uint8_t>& out, size_t skip = 0)
{
    if (b.end > b.payload + skip)
        out.assign(base + b.payload + skip, base + b.end);
    else
        out.clear();
}

// Children of a sample entry from r.pos to end.
void ReadEntryChildren(Mp4Bytes& r, size_t end, Mp4SampleDesc& desc, int depth)
{
    // A frma box qualifies only the box directly after it. After "in24" or "in32" an "enda"
    // payload is kept, and after "alac" the inner "alac" payload is kept without its first 4
    // bytes; both go to frmaExtra.
    uint32_t frma = 0;
    bool afterFrma = false;
    while (r.pos < end && !r.bad) {
        Box b;
        // A child with size 0, or one that overruns the entry, ends the walk without an error.
        // What the earlier children supplied stays in the description.
        if (ReadBox(r, end, b) != kMp4Ok)
            return;
        Mp4Bytes body(r.p + b.payload, b.end - b.payload);
        const uint32_t t = b.type;
        const uint32_t lt = Lower(t);
        if (afterFrma) {
            // Cleared whatever this box turns out to be, so that a later box cannot be taken for
            // the one following frma.
            afterFrma = false;
            const uint32_t lf = Lower(frma);
            if ((lf == Mp4Fourcc("in24") || lf == Mp4Fourcc("in32")) && lt == Mp4Fourcc("enda"))
                KeepPayload(r.p, b, desc.frmaExtra);
            else if (lf == Mp4Fourcc("alac") && lt == Mp4Fourcc("alac"))
                KeepPayload(r.p, b, desc.frmaExtra, 4);
        }
        if (t == Mp4Fourcc("esds"))
            ReadEsds(body, desc);
        else if (t == Mp4Fourcc("wave") && depth < 2) {
            // The nested cursor keeps the same base, so offsets stay comparable, but ends with the
            // wave box. The depth test allows a wave inside a wave and no deeper, which bounds the
            // recursion.
            Mp4Bytes inner(r.p, b.end);
            inner.pos = b.payload;
            ReadEntryChildren(inner, b.end, desc, depth + 1);
        }
        else if (t == Mp4Fourcc("frma") && depth > 0) {
            frma = body.U32();
            afterFrma = !body.bad;
        }
        else if (t == Mp4Fourcc("avcC"))
            KeepPayload(r.p, b, desc.avcC);
        else if (t == Mp4Fourcc("btrt")) {
            // These are the same three fields that an esds descriptor fills; if an entry has both
            // boxes, the later one decides.
            desc.bufferSize = body.U32();
            desc.maxBitRate = body.U32();
            desc.avgBitRate = body.U32();
        }
        else if (t == Mp4Fourcc("glbl"))
            KeepPayload(r.p, b, desc.glbl);
        else if (t == Mp4Fourcc("pasp")) {
            desc.paspH = body.U32();
            desc.paspV = body.U32();
        }
        r.pos = b.end;
    }
}

// Expects the cursor at the entry's payload, ending with the entry. The format code picks a
// layout, the layout's fixed fields are consumed exactly, and the rest is read as child boxes; a
// wrong byte count here would make the children unreadable.
void ReadSampleEntry(Mp4Bytes& r, const Box& e, int kind, Mp4SampleDesc& desc)
{
    desc.format = e.type;
    const uint32_t lf = Lower(e.type);
    Reader reader = Reader::None;
    for (const FormatRow& row : kFormats)
        if (row.code == lf) {
            reader = row.reader;
            desc.codecId = row.codecId;
            desc.compressed = row.compressed;
            desc.chunkSample = row.chunkSample;
        }
    // This code means plain samples in a sound track and plain pixels in a video track, so the
    // track kind decides. For other kinds the reader stays None.
    if (lf == Mp4Fourcc("raw ")) {
        if (kind == 1) {
            reader = Reader::Sound;
            desc.codecId = 256;
            desc.chunkSample = true;
        }
        else if (kind == 2) {
            reader = Reader::Image;
            desc.codecId = 519;
        }
    }
    r.Skip(6);
    r.U16();  // data reference index
    switch (reader) {
    case Reader::Sound: {
        desc.isSound = true;
        desc.soundVersion = r.U16();
        r.Skip(6);
        desc.channels = r.U16();
        desc.sampleSize = r.U16();
        r.Skip(4);
        // The rate is 16.16 fixed point and only the whole part is kept: 0xAC440000 gives 44100.
        desc.sampleRate = static_cast<int32_t>(r.U32() >> 16);
        // Sound entries of version 1 and up have four more sizes, which BuildTrackInfo uses for
        // the bits per sample.
        if (desc.soundVersion >= 1) {
            desc.samplesPerPacket = r.U32();
            desc.bytesPerPacket = r.U32();
            desc.bytesPerFrame = r.U32();
            desc.bytesPerSample = r.U32();
        }
        // Version 2 extends the entry by 36 bytes: 16 were consumed as the four sizes above and 20
        // are passed over, which puts the cursor at the children.
        if (desc.soundVersion >= 2)
            r.Skip(20);
        break;
    }
    case Reader::Avc:
        r.Skip(16);
        desc.width = r.U16();
        desc.height = r.U16();
        // Passes over the resolution, compressor name, depth and color table id: 16 + 4 + 50 is
        // the same 70 bytes that the Image layout reads field by field.
        r.Skip(50);
        break;
    case Reader::Image: {
        r.Skip(16);
        desc.width = r.U16();
        desc.height = r.U16();
        r.Skip(14 + 32);
        desc.depth = r.U16();
        // Depths above 32 mark gray pictures: 40 becomes 8 bits with grayscale set.
        if (desc.depth > 32) {
            desc.grayscale = true;
            desc.depth -= 32;
        }
        // Only an id of 0 means that a color table follows inside the entry. Any other id, such as
        // -1, leaves the cursor at the child boxes.
        const int16_t ctabId = static_cast<int16_t>(r.U16());
        if (ctabId == 0 && !r.bad) {
            r.Skip(6);  // seed and flags
            // The field holds the last index, not the count: 255 means 256 entries. The cap
            // matches the number of colors the loop may store.
            const uint32_t last = r.U16();
            const uint32_t count = std::min<uint32_t>(last + 1, 256);
            // Each entry takes 8 bytes, an index and three 16-bit components. When the table does
            // not fit, the cursor goes to the end so that its bytes are not taken for child boxes.
            if (!r.bad && r.Left() >= size_t(count) * 8) {
                desc.hasColorTable = true;
                for (uint32_t i = 0; i < count; ++i) {
                    r.U16();
                    const uint32_t red = r.U16() & 0xFF, green = r.U16() & 0xFF, blue = r.U16() & 0xFF;
                    // Red ends up in the lowest byte: red 0xFF, green 0x80 and blue 0 give 0x80FF.
                    // The entry's own index is ignored, so the colors are numbered by their
                    // position.
                    desc.colorTable[i] = red | (green << 8) | (blue << 16);
                }
            }
            else
                r.pos = r.n;
        }
        break;
    }
    case Reader::Short:
        r.Skip(16);
        desc.width = r.U16();
        desc.height = r.U16();
        r.Skip(47);
        break;
    case Reader::H261:
        r.Skip(16);
        desc.width = r.U16();
        desc.height = r.U16();
        break;
    // Nothing is read for this layout, because its child boxes follow directly after the data
    // reference index.
    case Reader::Mp4s:
        break;
    case Reader::Drms:
        desc.isSound = true;
        r.Skip(8);
        desc.channels = r.U16();
        desc.sampleSize = r.U16();
        r.Skip(4);
        // Reads the whole half of the 16.16 rate and then skips the fraction. The fixed part adds
        // up to 20 bytes, as for a version 0 sound entry.
        desc.sampleRate = r.U16();
        r.Skip(2);
        break;
    case Reader::Samr: {
        desc.isSound = true;
        // The 20 fixed sound bytes are skipped unread, since BuildTrackInfo sets rate and channels
        // itself once a damr box is found. Only the first child box is looked at.
        r.Skip(20);
        Box b;
        if (!r.bad && ReadBox(r, e.end, b) == kMp4Ok && b.type == Mp4Fourcc("damr")) {
            KeepPayload(r.p, b, desc.damr);
            desc.hasDamr = true;
        }
        return;
    }
    case Reader::None:
        return;
    }
    // If the fixed fields ran out of data, the cursor does not stand at a child box, so none are
    // read.
    if (!r.bad)
        ReadEntryChildren(r, e.end, desc, 0);
}

// Reads count entries of w 32-bit columns; false when the box holds fewer.
bool ReadColumns(Mp4Bytes& r, uint32_t count, int w, std::vector<uint32_t>* cols[])
{
    // Dividing the bytes left avoids overflow in count * 4 * w, and checking before the resize
    // keeps a false count from demanding a huge allocation. With 100 bytes left and two columns,
    // at most 12 entries pass. On false the columns are unchanged.
    if (r.Left() / (4u * w) < count)
        return false;
    for (int c = 0; c < w; ++c)
        cols[c]->resize(count);
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < w; ++c)
            (*cols[c])[i] = r.U32();
    return true;
}

// Collects the sample tables of one track. Damaged size, offset and sync tables fail the movie,
// since samples could not be located or entered correctly without them; the timing and chunk-run
// tables are cut to the entries present instead.
int32_t ReadStbl(Mp4Bytes& r, size_t end, Mp4Track& t)
{
    while (r.pos < end) {
        Box b;
        int32_t status = ReadBox(r, end, b);
        if (status != kMp4Ok)
            return status;
        Mp4Bytes body(r.p + b.payload, b.end - b.payload);
        body.Skip(4);  // version and flags
        const uint32_t type = b.type;
        if (type == Mp4Fourcc("stsd")) {
            const uint32_t count = body.U32();
            // Only the first entry of the first readable stsd is used. An unreadable entry is no
            // error here; the track just stays without a description.
            if (count > 0 && !t.hasDesc) {
                Mp4Bytes entries(r.p, b.end);
                // Skips version, flags and the entry count, 8 bytes in all, to reach the first
                // entry.
                entries.pos = b.payload + 8;
                Box e;
                if (ReadBox(entries, b.end, e) == kMp4Ok) {
                    Mp4Bytes er(r.p, e.end);
                    er.pos = e.payload;
                    ReadSampleEntry(er, e, t.kind, t.desc);
                    t.hasDesc = true;
                }
            }
        }
        else if (type == Mp4Fourcc("stts") || type == Mp4Fourcc("ctts")) {
            Mp4Table2& table = type == Mp4Fourcc("stts") ? t.stts : t.ctts;
            table.present = true;
            // Values the box does not hold count as absent.
            const uint32_t count = std::min<uint64_t>(body.U32(), body.Left() / 8);
            std::vector<uint32_t>* cols[] = {&table.a, &table.b};
            ReadColumns(body, count, 2, cols);
            // Negative composition offsets become 0. The column is unsigned, so a stored -1 would
            // otherwise count as 4294967295 units.
            if (type == Mp4Fourcc("ctts"))
                for (uint32_t& v : table.b)
                    if (static_cast<int32_t>(v) < 0)
                        v = 0;
        }
        else if (type == Mp4Fourcc("stsc")) {
            t.stscPresent = true;
            const uint32_t count = std::min<uint64_t>(body.U32(), body.Left() / 12);
            // The third column, the description index, has to be read to keep the rows aligned but
            // is then dropped, because one description serves the whole track.
            std::vector<uint32_t> index;
            std::vector<uint32_t>* cols[] = {&t.stscFirst, &t.stscPerChunk, &index};
            ReadColumns(body, count, 3, cols);
        }
        else if (type == Mp4Fourcc("stsz")) {
            t.stszPresent = true;
            t.stszSize = body.U32();
            t.stszCount = body.U32();
            if (body.bad)
                return kMp4Failed;
            // A common size of 0 means that a table with one size per sample follows, and a table
            // shorter than the count fails. Otherwise all samples share the size and no table is
            // read: size 4 and count 1000 total 4000 bytes.
            if (t.stszSize == 0) {
                std::vector<uint32_t>* cols[] = {&t.stszSizes};
                if (!ReadColumns(body, t.stszCount, 1, cols))
                    return kMp4Failed;
                t.stszTotal = 0;
                for (uint32_t s : t.stszSizes)
                    t.stszTotal += s;
            }
            else
                t.stszTotal = uint64_t(t.stszSize) * t.stszCount;
        }
        else if (type == Mp4Fourcc("stco") || (type == Mp4Fourcc("co64") && !t.hasStco)) {
            // The 32-bit table has priority: a co64 box is read only while no stco has been seen,
            // and a later stco replaces the offsets of an earlier co64.
            const bool wide = type == Mp4Fourcc("co64");
            const uint32_t count = body.U32();
            // The count is checked against the bytes left before the resize, for the same reasons
            // as in ReadColumns.
            if (body.bad || body.Left() / (wide ? 8 : 4) < count)
                return kMp4Failed;
            t.chunkOffsets.resize(count);
            for (uint32_t i = 0; i < count; ++i)
                t.chunkOffsets[i] = wide ? body.U64() : body.U32();
            t.hasStco = !wide;
        }
        else if (type == Mp4Fourcc("stss")) {
            // Set before the count is known, so that a table without entries remains distinct from
            // having no table at all.
            t.stssPresent = true;
            const uint32_t count = body.U32();
            std::vector<uint32_t>* cols[] = {&t.stss};
            if (body.bad || !ReadColumns(body, count, 1, cols))
                return kMp4Failed;
        }
        r.pos = b.end;
    }
    return kMp4Ok;
}

// Keeps the raw fixed-point values with their sign; LinearPart applies the scales, which differ
// between the columns.
void ReadMatrix(Mp4Bytes& r, int32_t m[9])
{
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<int32_t>(r.U32());
}

// One loop serves three levels: trak at depth 0, mdia at 1 and minf at 2. The recursion shares
// cursor and track, so the boxes fill the same record whichever level they appear on, and an error
// at any level ends the whole track.
int32_t ReadTrak(Mp4Bytes& r, size_t end, Mp4Track& t, int depth)
{
    while (r.pos < end) {
        Box b;
        int32_t status = ReadBox(r, end, b);
        if (status != kMp4Ok)
            return status;
        Mp4Bytes body(r.p + b.payload, b.end - b.payload);
        if (b.type == Mp4Fourcc("tkhd")) {
            const int version = body.U8();
            // Skips the flags and the creation and modification times, which take 8 bytes each in
            // version 1 and 4 in version 0.
            body.Skip(3 + (version == 1 ? 16 : 8));
            t.trackId = body.U32();
            // Passes a reserved word, the duration, and 16 bytes of reserved space, layer, group
            // and volume, to reach the matrix.
            body.Skip(4 + (version == 1 ? 8 : 4) + 16);
            ReadMatrix(body, t.matrix);
            t.width = static_cast<float>(body.U32() >> 16);
            t.height = static_cast<float>(body.U32() >> 16);
        }
        else if ((b.type == Mp4Fourcc("mdia") || b.type == Mp4Fourcc("minf")) && depth < 2) {
            status = ReadTrak(r, b.end, t, depth + 1);
            if (status != kMp4Ok)
                return status;
        }
        else if (b.type == Mp4Fourcc("mdhd")) {
            const int version = body.U8();
            body.Skip(3 + (version == 1 ? 16 : 8));
            // This scale applies to the media's own times. Edit lengths are in the movie's scale
            // instead, and ApplyEdits has to keep the two apart.
            t.timeScale = body.U32();
            t.duration = version == 1 ? body.U64() : body.U32();
        }
        else if (b.type == Mp4Fourcc("edts") && depth == 0) {
            Mp4Bytes er(r.p, b.end);
            er.pos = b.payload;
            Box elst;
            if (ReadBox(er, b.end, elst) == kMp4Ok && elst.type == Mp4Fourcc("elst")) {
                Mp4Bytes list(r.p + elst.payload, elst.end - elst.payload);
                const int version = list.U8();
                list.Skip(3);
                const uint32_t count = list.U32();
                // Version 1 stores two 64-bit values and the rate, 20 bytes; version 0 stores two
                // 32-bit values and the rate, 12 bytes.
                const size_t entry = version == 1 ? 20 : 12;
                // The loop ends at the stated count, at the end of the data or at 64 edits,
                // whichever comes first, so a false count costs nothing.
                for (uint32_t i = 0; i < count && list.Left() >= entry && t.edits.size() < 64; ++i) {
                    const uint64_t length = version == 1 ? list.U64() : list.U32();
                    // The 32-bit form goes through int32_t to keep its sign: 0xFFFFFFFF becomes
                    // -1, the mark of an empty edit that ApplyEdits tests for. Widened directly it
                    // would be a large media time.
                    const int64_t media = version == 1 ? static_cast<int64_t>(list.U64())
                                                       : static_cast<int64_t>(static_cast<int32_t>(list.U32()));
                    list.Skip(4);  // rate
                    t.edits.emplace_back(length, media);
                }
            }
        }
        else if (b.type == Mp4Fourcc("smhd"))
            t.kind = 1;
        else if (b.type == Mp4Fourcc("vmhd"))
            t.kind = 2;
        else if (b.type == Mp4Fourcc("hmhd"))
            t.kind = 3;
        else if (b.type == Mp4Fourcc("stbl")) {
            // The track kind is passed on to the sample entry, where "raw " depends on it, so the
            // smhd or vmhd box has to come before this one.
            status = ReadStbl(r, b.end, t);
            if (status != kMp4Ok)
                return status;
        }
        r.pos = b.end;
    }
    return kMp4Ok;
}

// Translates a codec id, from the format table or an esds descriptor, to a stream type; 0 means
// unknown. BuildTrackInfo derives the type flags from these results, testing 1913 to 1925 as one
// range, so a new value has to fit its tests. 2065 is provisional there until the AAC setup has
// been read.
int32_t AudioStreamType(int32_t codecId)
{
    switch (codecId) {
    case 64: case 102: case 103: case 104: return 2065;
    case 105: return 512;
    case 107: return 256;
    case 256: return 1917;
    case 257: return 1918;
    case 258: return 1919;
    case 259: return 1923;
    case 260: return 1924;
    case 261: return 320;
    case 262: return 1925;
    case 263: return 1913;
    case 264: return 1914;
    case 265: return 1915;
    case 272: return 1916;
    case 273: return 1920;
    case 274: return 1921;
    case 275: return 1922;
    default: return 0;
    }
}

// Gives the stream type and type flags of a video codec id. The ids 96 to 101 share one result,
// the others are looked up, and an unlisted id leaves both outputs 0.
void VideoStreamType(int32_t id, int32_t& type, uint32_t& flags)
{
    static const struct {
        int32_t id, type;
        uint32_t flags;
    } kRows[] = {{20, 20, 4},          {32, 20, 4},          {106, 17, 1},         {108, 0x20000, 4096},
                 {241, 384, 32},       {242, 320, 16},       {243, 288, 8},        {512, 0x60001, 0xFFFF},
                 {513, 4608, 0xFFFF},  {514, 0x60002, 0xFFFF}, {515, 0x60004, 0xFFFF}, {516, 0x60005, 0xFFFF},
                 {517, 0x6000D, 0xFFFF}, {518, 0x6000B, 0xFFFF}, {519, 0x60006, 0xFFFF}, {520, 0x60007, 0xFFFF},
                 {521, 0x6000C, 0xFFFF}, {522, 0x60008, 0xFFFF}, {523, 0x60009, 0xFFFF}, {524, 0x6000A, 0xFFFF},
                 {525, 0x60003, 0xFFFF}};
    type = 0;
    flags = 0;
    if (id >= 96 && id <= 101) {
        type = 18;
        flags = 2;
        return;
    }
    for (const auto& row : kRows)
        if (row.id == id) {
            type = row.type;
            flags = row.flags;
        }
}

// Applies a 3 x 3 movie matrix to a point.
// Entries of an orientation's scaled matrix may stray this far from -1, 0 or 1.
constexpr double kOrientationTolerance = 1.0 / 64.0;

// The linear part of a display matrix (a b u / c d v / tx ty w, row vectors) as it acts
// on directions: [a b; c d] / w. False when the matrix is projective or has no divisor.
bool LinearPart(const int32_t m[9], double out[4])
{
    // The third column is 2.30 fixed point, so 0x40000000 is 1.0, while the other entries are
    // 16.16 with 0x10000 as 1.0.
    const double u = m[2] / 1073741824.0, v = m[5] / 1073741824.0, w = m[8] / 1073741824.0;
    if (std::fabs(u) > 1e-6 || std::fabs(v) > 1e-6 || w == 0.0) return false;
    // Only the sign of the divisor matters for a direction; its size would only scale.
    const double sign = w < 0.0 ? -1.0 : 1.0;
    // A negative divisor flips both axes: with w at -1.0, an entry of 65536 comes out as -1.
    out[0] = sign * m[0] / 65536.0;
    out[1] = sign * m[1] / 65536.0;
    out[2] = sign * m[3] / 65536.0;
    out[3] = sign * m[4] / 65536.0;
    return true;
}

}  // namespace

// Reads the bits of an AAC setup in stream order. The bytes 0x12 0x10 hold object type 2, rate
// index 4 and channel setting 2, which gives 44100 Hz stereo. On false the record may be partly
// filled, so callers use it only on true.
bool AacConfig_Parse(const uint8_t* data, int32_t size, AacConfigInfo& info)
{
    static const int32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
    BitReaderMsb r(data, size);
    auto objectType = [&r]() {
        int32_t t = static_cast<int32_t>(r.ReadBits(5));
        // 31 is an escape: six more bits follow and are added to 32, so a further 10 means type
        // 42.
        return t == 31 ? 32 + static_cast<int32_t>(r.ReadBits(6)) : t;
    };
    auto rate = [&r]() -> int32_t {
        const uint32_t index = r.ReadBits(4);
        // Index 15 announces an explicit 24-bit rate. The indexes 13 and 14 give 0, which fails
        // the parse unless an extension rate replaces it.
        if (index == 15)
            return static_cast<int32_t>(r.ReadBits(24));
        return index < 13 ? kRates[index] : 0;
    };
    info = AacConfigInfo{};
    info.objectType = objectType();
    info.sampleRate = rate();
    const uint32_t channelConfig = r.ReadBits(4);
    // The setting equals the channel count up to 6, but 7 stands for 8 channels. A count of 0
    // tells the caller to keep the container's value.
    static const int32_t kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    info.channels = channelConfig < 8 ? kChannels[channelConfig] : 0;
    // These two types announce band replication: the output rate comes next, followed by the
    // object type of the core codec. A core at 22050 with an extension of 44100 is reported as
    // 44100 with the core's type.
    if (info.objectType == 5 || info.objectType == 29) {
        info.sbr = true;
        const int32_t extensionRate = rate();
        if (extensionRate > 0)
            info.sampleRate = extensionRate;
        info.objectType = objectType();
    }
    if (r.IsShort() || info.sampleRate <= 0)
        return false;
    return true;
}

CMp4Parser::CMp4Parser() = default;

CMp4Parser::~CMp4Parser()
{
    Close();
}

// Returns the parser to its initial settings, so it serves the destructor as well as a repeated
// Open. The tracks are owned and deleted, the user data loses one reference, and the stream is
// only let go of, not closed.
void CMp4Parser::Close()
{
    for (Mp4Track* t : m_tracks)
        delete t;
    m_tracks.clear();
    m_info = Mp4MovieInfo{};
    if (m_udta != nullptr)
        m_udta->Release();
    m_udta = nullptr;
    m_trex.clear();
    m_stream = nullptr;
    m_endOfSamples = false;
    m_sendParameterSets = true;
    m_nalLengthSize = 4;
    m_movieTimeScale = 0;
    m_movieDuration = 0;
}

// Takes the payload of a moov box, without its header. Depth is 0 for the movie in the file and 1
// for one unpacked from a cmov box.
int32_t CMp4Parser::ParseMovie(const uint8_t* data, size_t size, int depth)
{
    Mp4Bytes r(data, size);
    while (r.pos < size) {
        Box b;
        int32_t status = ReadBox(r, size, b);
        if (status != kMp4Ok)
            return status;
        Mp4Bytes body(data + b.payload, b.end - b.payload);
        if (b.type == Mp4Fourcc("mvhd")) {
            const int version = body.U8();
            body.Skip(3 + (version == 1 ? 16 : 8));
            m_movieTimeScale = body.U32();
            m_movieDuration = version == 1 ? body.U64() : body.U32();
            // Skips the rate, the volume and ten reserved bytes in front of the matrix.
            body.Skip(4 + 2 + 10);
            ReadMatrix(body, m_movieMatrix);
        }
        else if (b.type == Mp4Fourcc("trak")) {
            if (m_tracks.size() >= static_cast<size_t>(kMp4MaxTracks))
                return kMp4Failed;
            auto track = std::make_unique<Mp4Track>();
            Mp4Bytes tr(data, b.end);
            tr.pos = b.payload;
            status = ReadTrak(tr, b.end, *track, 0);
            // The track joins the list even when reading it failed, so that Close deletes it; the
            // status is looked at only afterwards.
            m_tracks.push_back(track.release());
            if (status != kMp4Ok)
                return status;
        }
        else if (b.type == Mp4Fourcc("mvex")) {
            Mp4Bytes mr(data, b.end);
            mr.pos = b.payload;
            while (mr.pos < b.end) {
                Box c;
                // Damage among the fragment defaults ends this walk but not the movie. Complete
                // trex records read so far are kept, and any record at all makes Open go on to
                // ReadFragment.
                if (ReadBox(mr, b.end, c) != kMp4Ok)
                    break;
                if (c.type == Mp4Fourcc("trex") && m_trex.size() < static_cast<size_t>(kMp4MaxTracks)) {
                    Mp4Bytes x(data + c.payload, c.end - c.payload);
                    x.Skip(4);
                    Trex trex{};
                    trex.trackId = x.U32();
                    trex.descIndex = x.U32();
                    trex.duration = x.U32();
                    trex.size = x.U32();
                    trex.flags = x.U32();
                    if (!x.bad)
                        m_trex.push_back(trex);
                }
                mr.pos = c.end;
            }
        }
        else if (b.type == Mp4Fourcc("udta") && b.end > b.payload && m_udta == nullptr) {
            // Only the first user data box is kept, and it is kept whole, header included. The
            // length limit exists because the buffer takes a signed 32-bit size.
            const size_t length = b.end - b.start;
            if (length < 0x7FFFFFFF) {
                try {
                    m_udta = MemMgr_GetXBuffer(static_cast<int32_t>(length), true);
                }
                catch (...) {
                    // The buffer request reports exhausted memory by throwing, which is turned
                    // into a status here like the other failures.
                    return kMp4OutOfMemory;
                }
                m_udta->SetData(data + b.start, static_cast<int32_t>(length));
            }
        }
        else if (b.type == Mp4Fourcc("cmov") && depth < 1) {
            // "dcom" then "cmvd": a zlib stream after the inflated size. A failure leaves
            // the movie as it was.
            Mp4Bytes cr(data, b.end);
            cr.pos = b.payload;
            // The two boxes have to stand in this order. Because of the depth test, a compressed
            // movie inside an unpacked one is passed over, which bounds the recursion.
            Box dcom, cmvd;
            if (ReadBox(cr, b.end, dcom) == kMp4Ok && dcom.type == Mp4Fourcc("dcom")) {
                cr.pos = dcom.end;
                if (ReadBox(cr, b.end, cmvd) == kMp4Ok && cmvd.type == Mp4Fourcc("cmvd") && cmvd.end - cmvd.payload > 4) {
                    Mp4Bytes z(data + cmvd.payload, cmvd.end - cmvd.payload);
                    const uint64_t inflated = z.U32();
                    const uint64_t packed = z.Left();
                    // The claimed size is checked before anything is allocated: 1000 packed bytes
                    // may claim at most 1000000.
                    if (inflated > 0 && inflated <= kMaxInflatedMovie && inflated <= packed * kMaxInflateRatio) {
                        std::vector<uint8_t> out;
                        try {
                            out.resize(inflated);
                        }
                        catch (const std::bad_alloc&) {
                            return kMp4OutOfMemory;
                        }
                        // Goes in as the room available and comes back as the bytes actually
                        // produced; the parse below relies on the latter.
                        uLongf outLength = static_cast<uLongf>(inflated);
                        if (uncompress(out.data(), &outLength, z.Here(), static_cast<uLong>(packed)) == Z_OK) {
                            Mp4Bytes inner(out.data(), outLength);
                            Box moov;
                            // The unpacked data has to be a complete moov box with its own header,
                            // which is stripped before the recursion. From there on, errors do
                            // fail the movie.
                            if (ReadBox(inner, outLength, moov) == kMp4Ok && moov.type == Mp4Fourcc("moov")) {
                                status = ParseMovie(out.data() + moov.payload, moov.end - moov.payload, depth + 1);
                                if (status != kMp4Ok)
                                    return status;
                            }
                        }
                    }
                }
            }
        }
        r.pos = b.end;
    }
    return kMp4Ok;
}

// True only when the whole size was read; got tells how much arrived either way, which lets
// callers accept a short read. It moves the stream's position, so no caller may count on where the
// stream stands.
bool CMp4Parser::ReadAt(int64_t offset, uint8_t* out, int32_t size, int32_t& got)
{
    got = 0;
    if (offset < 0 || offset > m_fileLength || !m_stream->SeekTo(offset))
        return false;
    got = static_cast<int32_t>(m_stream->Read(out, static_cast<size_t>(size)));
    return got == size;
}

// Starts with Close, so one parser can open several streams in turn. The stream stays the caller's
// and has to remain usable while the parser reads from it. When a track fails, the earlier ones
// stay in place until the next Close.
int32_t CMp4Parser::Open(CFileStream* stream)
{
    Close();
    if (stream == nullptr)
        return kMp4NoObject;
    m_stream = stream;
    m_fileLength = stream->GetLength();
    if (m_fileLength <= 0)
        return kMp4NotUsable;
    int64_t pos = 0;
    bool haveMoov = false, haveMdat = false;
    int32_t result = kMp4NotUsable;
    // The scan ends as soon as both boxes were seen, in either order. A movie header in front of
    // the media data therefore saves going through the rest of the file.
    while (!(haveMoov && haveMdat) && pos < m_fileLength) {
        uint8_t head[16];
        int32_t got = 0;
        // 16 bytes cover the longest header needed here. The return value is not used, because
        // fewer bytes are normal near the end of the file; the count decides.
        ReadAt(pos, head, static_cast<int32_t>(std::min<int64_t>(16, m_fileLength - pos)), got);
        if (got < 8) {
            if (!haveMoov)
                result = kMp4NotUsable;
            break;
        }
        Mp4Bytes hr(head, static_cast<size_t>(got));
        Box b;
        // The header alone is read here: its end is checked against the file below.
        uint64_t size = hr.U32();
        b.type = hr.U32();
        uint64_t header = 8;
        if (size == 1) {
            size = hr.U64();
            header = 16;
            if (hr.bad)
                break;
        }
        if (size == 0 || size < header) {
            if (!haveMoov)
                result = kMp4NotUsable;
            break;
        }
        // Compared with the bytes left, so that a 64-bit size cannot overflow the position.
        const bool inFile = size <= static_cast<uint64_t>(m_fileLength - pos);
        const uint32_t t = b.type;
        // Counts even when it runs past the end of the file, so a cut-off file still opens if its
        // movie header came first. If it did not, the scan ends below without one.
        if (t == Mp4Fourcc("mdat")) {
            haveMdat = true;
        }
        else if (t == Mp4Fourcc("moov")) {
            // Unlike the media data, the movie header has to be complete, since its tables are
            // needed as a whole.
            if (!inFile) {
                result = kMp4Failed;
                break;
            }
            std::vector<uint8_t> moov;
            try {
                moov.resize(static_cast<size_t>(size - header));
            }
            catch (const std::bad_alloc&) {
                result = kMp4OutOfMemory;
                break;
            }
            int32_t read = 0;
            if (!ReadAt(pos + static_cast<int64_t>(header), moov.data(), static_cast<int32_t>(moov.size()), read) &&
                !moov.empty()) {
                result = kMp4Failed;
                break;
            }
            result = ParseMovie(moov.data(), moov.size(), 0);
            haveMoov = true;
            if (result != kMp4Ok)
                break;
        }
        else if (t != Mp4Fourcc("ftyp") && t != Mp4Fourcc("pnot") && t != Mp4Fourcc("PICT") &&
                 t != Mp4Fourcc("free") && t != Mp4Fourcc("skip") && t != Mp4Fourcc("wide") &&
                 t != Mp4Fourcc("mfra") && t != Mp4Fourcc("udta") && t != Mp4Fourcc("uuid")) {
            // A top-level type outside this list ends the scan but is no error in itself: once a
            // moov box has been read, the result stays kMp4Ok even without an mdat box.
            break;
        }
        if (!inFile)
            break;
        pos += static_cast<int64_t>(size);
    }
    if (!haveMoov || result != kMp4Ok)
        return result == kMp4Ok ? kMp4NotUsable : result;

    m_info.trackCount = static_cast<int32_t>(m_tracks.size());
    // A time scale of 0 would divide by zero, so the length is then reported as 0.
    m_info.duration = m_movieTimeScale ? static_cast<double>(m_movieDuration) / m_movieTimeScale : 0.0;
    bool audio = false, video = false;
    for (Mp4Track* t : m_tracks) {
        // The index comes first, because BuildTrackInfo reads the first sample through the track's
        // arrays and ApplyEdits takes the first sample's time from them. One failing track fails
        // the whole Open.
        int32_t status = BuildIndex(*t);
        if (status != kMp4Ok)
            return status;
        t->curArray = 0;
        t->curPos = 0;
        Mp4TrackInfo info;
        info.trackId = t->trackId;
        status = BuildTrackInfo(*t, info);
        if (status != kMp4Ok)
            return status;
        ApplyEdits(*t, info);
        audio |= info.isAudio;
        video |= info.isVideo;
        m_info.tracks.push_back(std::move(info));
    }
    // Bit 0 tells of sound and bit 1 of video, so a movie with both gives 3.
    m_info.flags = (audio ? 1u : 0u) | (video ? 2u : 0u);
    if (!m_trex.empty())
        return ReadFragment();
    return kMp4Ok;
}

void CMp4Parser::ApplyEdits(const Mp4Track& t, Mp4TrackInfo& info) const
{
    // Leading empty edits delay the track; the first edit with media begins presentation
    // at its media time. Later edits (cuts within the media) are not followed.
    double empty = 0.0;
    int64_t mediaTime = 0;
    for (const auto& [length, media] : t.edits) {
        if (media < 0) {
            if (m_movieTimeScale != 0)
                empty += static_cast<double>(length) / m_movieTimeScale;
            continue;
        }
        mediaTime = media;
        break;
    }
    // Asked separately because a media time of 0 after the loop can mean an edit that starts at 0
    // or no edit with media at all.
    const bool hasMedia = std::any_of(t.edits.begin(), t.edits.end(), [](const auto& e) { return e.second >= 0; });
    if (hasMedia) {
        // Edit lengths are in movie units and media times in track units. An empty edit of 500 at
        // scale 1000 and a media time of 1024 at 48000 give 0.5 - 0.0213 = 0.4787, which moves the
        // sample stored at 0.0213 to the start time of 0.5.
        info.timeShift = empty - static_cast<double>(mediaTime) / (t.timeScale != 0 ? t.timeScale : 1.0);
        info.startTime = empty;
    }
    else {
        // Without an edit with media the stored times stand, delayed by any empty edit.
        const double first = t.arrays.empty() || t.arrays[0].empty() ? 0.0 : t.arrays[0].front().time;
        info.timeShift = empty;
        info.startTime = empty + first;
    }
}

// Turns a track's sample description into the record callers see. Tracks that are neither sound
// nor video keep the defaults and still succeed, so they hold their place in the track list.
int32_t CMp4Parser::BuildTrackInfo(Mp4Track& t, Mp4TrackInfo& info)
{
    const Mp4SampleDesc& d = t.desc;
    const double duration = t.timeScale ? static_cast<double>(t.duration) / t.timeScale : 0.0;
    if (t.kind == 1) {
        info.isAudio = info.enabled = true;
        Mp4AudioInfo& a = info.audio;
        // With a damr box the rate and channel count are fixed, whatever the sample entry says,
        // and the remaining sound fields keep their defaults.
        if (d.hasDamr) {
            info.config = d.damr;
            a.sampleRate = 8000;
            a.channels = 1;
            a.streamType = 1911;
            info.typeFlags = 0x01000000;
            return kMp4Ok;
        }
        // Setup bytes found behind a frma box take priority over those from the esds descriptor.
        info.config = !d.frmaExtra.empty() ? d.frmaExtra : d.esdsInfo;
        a.bitsPerSample = d.sampleSize;
        // In the later entry versions the stated sample size gives way to a byte count: 2 bytes
        // give 16 bits. Compressed formats take it from the sample field, the others from the
        // packet field.
        if (d.soundVersion >= 1)
            a.bitsPerSample = static_cast<int32_t>(8 * (d.compressed ? d.bytesPerSample : d.bytesPerPacket));
        a.averageBitRate = static_cast<int32_t>(d.avgBitRate);
        a.channels = d.channels;
        a.sampleRate = d.sampleRate;
        a.duration = duration;
        a.streamType = AudioStreamType(d.codecId);
        if (a.streamType == 256 || a.streamType == 320 || a.streamType == 512)
            info.typeFlags = 0x00100000;
        else if (a.streamType >= 1913 && a.streamType <= 1925)
            info.typeFlags = 0x0FFF0000;
        else if (a.streamType == 2065) {
            info.typeFlags = 0x00080000;
            AacConfigInfo aac;
            // The codec's own setup overrides the rate and channels of the sample entry. If it
            // cannot be parsed, the entry's values and stream type 2065 stand.
            if (AacConfig_Parse(info.config.data(), static_cast<int32_t>(info.config.size()), aac)) {
                const int32_t o = aac.objectType;
                // The object type narrows the provisional 2065, and a type outside these gives 0.
                // For band replication the core codec's type is tested, so a core of type 2
                // remains 2065.
                a.streamType = (o == 1 || o == 2 || o == 3 || o == 4 || o == 6 || (o >= 102 && o <= 104)) ? 2065
                               : o == 105                                                              ? 512
                               : o == 107                                                              ? 256
                                                                                                       : 0;
                a.sampleRate = aac.sampleRate;
                if (aac.channels > 0)
                    a.channels = aac.channels;
            }
        }
        return kMp4Ok;
    }
    if (t.kind != 2)
        return kMp4Ok;
    info.isVideo = info.enabled = true;
    Mp4VideoInfo& v = info.video;
    v.width = d.width;
    v.height = d.height;
    v.averageBitRate = static_cast<int32_t>(d.avgBitRate);
    if (!d.esdsInfo.empty()) {
        info.config = d.esdsInfo;
        // An interlaced layer takes its field order from the first sample.
        std::vector<uint8_t> first;
        if (!t.arrays.empty() && !t.arrays[0].empty()) {
            const Mp4SampleEntry& s = t.arrays[0][0];
            // Reads at most 1048576 bytes of the first sample. A failed or short read only hands
            // fewer bytes to the parser, while a setup that cannot be parsed fails the movie.
            const int32_t want = std::min<int32_t>(s.size, 1 << 20);
            first.resize(static_cast<size_t>(std::max(want, 0)));
            int32_t got = 0;
            ReadAt(s.offset, first.data(), want, got);
            first.resize(static_cast<size_t>(got));
        }
        if (Mpeg4Visual_ParseConfig(info.config.data(), static_cast<int32_t>(info.config.size()), first.data(),
                                    static_cast<int32_t>(first.size()), v) != 0)
            return kMp4Failed;
    }
    else if (!d.avcC.empty()) {
        H264ConfigInfo h;
        H264Config_ParseBytes(d.avcC.data(), static_cast<int32_t>(d.avcC.size()), h);
        v.aspectX = h.aspectX;
        v.aspectY = h.aspectY;
        v.interlacing = h.interlacing == kH264TopFieldFirst      ? kMp4TopFieldFirst
                        : h.interlacing == kH264BottomFieldFirst ? kMp4BottomFieldFirst
                                                                 : kMp4Progressive;
        // Asks for the size first and then writes into a buffer of that size. A negative answer at
        // either step leaves the configuration empty.
        const int32_t size = H264Config_AnnexBSize(d.avcC.data(), static_cast<int32_t>(d.avcC.size()));
        info.config.resize(static_cast<size_t>(std::max(size, 0)));
        const int32_t written = H264Config_WriteAnnexB(d.avcC.data(), static_cast<int32_t>(d.avcC.size()),
                                                       info.config.data(), size);
        info.config.resize(static_cast<size_t>(std::max(written, 0)));
        // The low two bits of the fifth byte hold the length size less one: 0xFF gives 3 + 1 = 4.
        // Below five bytes the default of 4 stands.
        if (d.avcC.size() >= 5)
            m_nalLengthSize = (d.avcC[4] & 3) + 1;
        v.profileHint = 8;
    }
    else if (!d.glbl.empty())
        info.config = d.glbl;
    // The aspect from this box overrides the one found in the codec's setup, but only when both
    // numbers are set. The cap keeps them positive after the change to signed.
    if (d.paspH != 0 && d.paspV != 0) {
        v.aspectX = static_cast<int32_t>(std::min<uint32_t>(d.paspH, 0x7FFFFFFF));
        v.aspectY = static_cast<int32_t>(std::min<uint32_t>(d.paspV, 0x7FFFFFFF));
    }
    // A pixel aspect beyond 1/16 .. 16 (from the box or the sequence set) is damage: square.
    if (v.aspectX > 0 && v.aspectY > 0 &&
        (double(v.aspectX) > kVideoMaxPixelAspect * v.aspectY || double(v.aspectY) > kVideoMaxPixelAspect * v.aspectX))
        v.aspectX = v.aspectY = 0;
    v.duration = duration;
    // An average over the whole track: 250 samples in 10 seconds give 25. Without a duration the
    // rate keeps its default.
    if (duration > 0)
        v.frameRate = static_cast<double>(t.stszCount) / duration;
    uint32_t flags = 0;
    VideoStreamType(d.codecId, v.streamType, flags);
    info.typeFlags = flags;
    if (d.codecId == 20 || d.codecId == 32)
        v.profileHint = 2;
    else if (d.codecId == 514)
        v.profileHint = 9;
    info.hasColorTable = d.hasColorTable;
    std::copy(std::begin(d.colorTable), std::end(d.colorTable), info.colorTable);
    info.depth = d.depth;
    info.grayscale = d.grayscale;
    return kMp4Ok;
}

// Looks at the first video track only. The outputs are cleared first and set after the last check,
// so a false result, which also covers a picture that needs no change, leaves all three at 0.
bool CMp4Parser::GetOrientation(float& rotation, int& mirror, int& invertRows) const
{
    rotation = 0.0f;
    mirror = invertRows = 0;
    const Mp4Track* track = nullptr;
    for (const Mp4Track* t : m_tracks)
        if (t->kind == 2) {
            track = t;
            break;
        }
    if (track == nullptr)
        return false;
    // The movie's matrix applies first, then the track's: row vectors, p' = p · M · T.
    double m[4], t[4];
    if (!LinearPart(m_movieMatrix, m) || !LinearPart(track->matrix, t))
        return false;
    // Multiplies the two linear parts, with the rows of M against the columns of T; swapping the
    // factors would change the result whenever one turns and the other mirrors.
    double l[4] = {m[0] * t[0] + m[1] * t[2], m[0] * t[1] + m[1] * t[3], m[2] * t[0] + m[3] * t[2],
                   m[2] * t[1] + m[3] * t[3]};
    // Dividing by the largest entry removes any zoom, so 0 2 / -2 0 is judged like 0 1 / -1 0. The
    // negated test also rejects a value that is not a number.
    const double scale = std::max({std::fabs(l[0]), std::fabs(l[1]), std::fabs(l[2]), std::fabs(l[3])});
    if (!(scale > 0.0) || !std::isfinite(scale))
        return false;
    // Only a quarter turn with an optional mirror is an orientation: each entry, scaled,
    // within a tolerance of -1, 0 or 1, one non-zero in each row and column. Anything
    // else (a skew, a shear, a damaged matrix) leaves the picture as stored.
    int q[4];
    for (int i = 0; i < 4; ++i) {
        const double e = l[i] / scale;
        // The tolerance is 0.015625: 0.99 counts as 1 and 0.01 as 0, while 0.5 matches none of the
        // three and is rejected below.
        q[i] = e > 1.0 - kOrientationTolerance ? 1 : e < -1.0 + kOrientationTolerance ? -1 : 0;
        if (q[i] == 0 && std::fabs(e) > kOrientationTolerance)
            return false;
    }
    // Where the picture's axes go: x to (ux, uy), y to (vx, vy), in display rows going down.
    const int ux = q[0], uy = q[1], vx = q[2], vy = q[3];
    // Each picture axis has to land on exactly one display axis, and not both on the same one.
    // This turns down 1 0 / 1 0, which would flatten the picture to a line.
    if (std::abs(ux) + std::abs(uy) != 1 || std::abs(vx) + std::abs(vy) != 1 || std::abs(ux) == std::abs(vx))
        return false;
    // The unturned cases are told apart by the signs: both reversed is a half turn, one reversed
    // is a mirror or a row flip. With neither reversed no branch applies and the outputs stay 0.
    if (ux == -1 && vy == -1)
        rotation = 180.0f;
    else if (ux == -1 && vy == 1)
        mirror = 1;
    else if (ux == 1 && vy == -1)
        invertRows = 1;
    else if (ux == 0) {
        // A quarter turn, a clockwise one when x goes down; the frame is turned first,
        // then mirrored, so x and y swapped without a turn's sign is a turn and a mirror.
        rotation = uy == 1 ? 90.0f : 270.0f;
        // The matrix 0 1 / -1 0 gives 90 degrees without a mirror, as uy is 1 and vx is -1. For 0
        // 1 / 1 0 the two are equal, so the result is 90 degrees and a mirror.
        mirror = vx == uy ? 1 : 0;
    }
    return std::fabs(rotation) > 0.0001f || mirror != 0 || invertRows != 0;
}

}  // namespace velmor
