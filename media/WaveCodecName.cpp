/*
 * Turns a 16-bit WAVE format tag into a display name by binary search in a constant table. Two
 * compile-time checks guard the table: one fixes its row count, the other requires strictly
 * ascending tags, which the search depends on. The result points at a string literal, so it stays
 * valid for the whole run and the caller must not free it. A tag without a row gives a fallback
 * name, so the result is not null.
 */
#include "media/WaveCodecName.h"

#include <algorithm>
#include <iterator>

namespace velmor {
namespace {

// One table line. Both members are compile-time constants, so the table needs no setup at run time
// and can be read from several threads without a lock.
struct Row {
    // The sort key, unique in the table. The values have gaps, for instance from 0x0009 straight
    // to 0x0010, so a tag cannot serve as an index into the rows.
    uint16_t tag;
    // Need not be unique: 0x00FF and 0x5473 both read "AAC", so a name cannot be turned back into
    // its tag.
    const char16_t* name;
};

// In ascending tag order, for the binary search.
constexpr Row kRows[] = {
    {0x0001, u"Uncompressed PCM"},
    {0x0002, u"Microsoft ADPCM"},
    {0x0003, u"Microsoft IEEE"},
    {0x0004, u"Compaq VSELP"},
    {0x0005, u"IBM CVSD"},
    {0x0006, u"Microsoft ALAW"},
    {0x0007, u"Microsoft MULAW"},
    {0x0008, u"Microsoft DTS"},
    {0x0009, u"Microsoft DRM"},
    {0x0010, u"OKI ADPCM"},
    {0x0011, u"Intel ADPCM"},
    {0x0012, u"Videologic Media Space ADPCM"},
    {0x0013, u"Sierra ADPCM"},
    {0x0014, u"Antex G723 ADPCM"},
    {0x0015, u"DSP DIGISTD"},
    {0x0016, u"DSP DIGIFIX"},
    {0x0017, u"Dialogic OKI ADPCM"},
    {0x0018, u"Media Vision ADPCM"},
    {0x0019, u"HP CU CODEC"},
    {0x0020, u"Yamaha ADPCM"},
    {0x0021, u"Speech Compression SONARC"},
    {0x0022, u"DSP Group TRUESPEECH"},
    {0x0023, u"Echo Speech ECHOSC1"},
    {0x0024, u"Virtual Music AUDIOFILE_AF36"},
    {0x0025, u"Audio Processing Technology APTX"},
    {0x0026, u"Virtual Music AUDIOFILE AF10"},
    {0x0027, u"Aculab plc PROSODY 1612"},
    {0x0028, u"Merging Technologies LRC"},
    {0x0030, u"Dolby Laboratories DOLBY AC2"},
    {0x0031, u"Microsoft GSM610"},
    {0x0032, u"Microsoft MSNAUDIO"},
    {0x0033, u"Antex ADPCME"},
    {0x0034, u"Control Resources VQLPC"},
    {0x0035, u"DSP Solutions DIGIREAL"},
    {0x0036, u"DSP Solutions DIGIADPCM"},
    {0x0037, u"Control Resources CR10"},
    {0x0038, u"Natural MicroSystems VBXADPCM"},
    {0x0039, u"Crystal Semiconductor IMA ADPCM"},
    {0x003A, u"Echo Speech ECHOSC3"},
    {0x003B, u"Rockwell ADPCM"},
    {0x003C, u"Rockwell DIGITALK"},
    {0x003D, u"Xebec Multimedia Solutions XEBEC"},
    {0x0040, u"Antex G721 ADPCM"},
    {0x0041, u"Antex G728 CELP"},
    {0x0042, u"Microsoft MSG723"},
    {0x0050, u"Microsoft MPEG"},
    {0x0052, u"InSoft RT24"},
    {0x0053, u"InSoft PAC"},
    {0x0055, u"ISO MPEG Mp3"},
    {0x0059, u"Lucent G723"},
    {0x0060, u"Cirrus Logic"},
    {0x0061, u"ESS Technology ESPCM"},
    {0x0062, u"Voxware Inc"},
    {0x0063, u"Canopus ATRAC"},
    {0x0064, u"APICOM G726 ADPCM"},
    {0x0065, u"APICOM G722 ADPCM"},
    {0x0067, u"Microsoft DSAT DISPLAY"},
    {0x0069, u"Voxware BYTE ALIGNED"},
    {0x0070, u"Voxware AC8"},
    {0x0071, u"Voxware AC10"},
    {0x0072, u"Voxware AC16"},
    {0x0073, u"Voxware AC20"},
    {0x0074, u"Voxware RT24"},
    {0x0075, u"Voxware RT29"},
    {0x0076, u"Voxware RT29HW"},
    {0x0077, u"Voxware VR12"},
    {0x0078, u"Voxware VR18"},
    {0x0079, u"Voxware TQ40"},
    {0x0080, u"Softsound"},
    {0x0081, u"Voxware TQ60"},
    {0x0082, u"Microsoft MSRT24"},
    {0x0083, u"AT&T G729A"},
    {0x0084, u"Motion Pixels MVI MVI2"},
    {0x0085, u"DataFusion G726"},
    {0x0086, u"DataFusion GSM610"},
    {0x0088, u"Iterated Systems ISIAUDIO"},
    {0x0089, u"OnLive! Technologies"},
    {0x0091, u"Siemens SBC24"},
    {0x0092, u"Sonic Foundry DOLBY AC3 SPDIF"},
    {0x0093, u"MediaSonic G723"},
    {0x0094, u"Aculab plc PROSODY 8KBPS"},
    {0x0097, u"ZyXEL ADPCM"},
    {0x0098, u"Philips Speech Processing LPCBB"},
    {0x0099, u"Studer Professional Audio AG"},
    {0x00A0, u"Malden Electronics Ltd. PHONYTALK"},
    {0x00FF, u"AAC"},
    {0x0100, u"Rhetorex Inc. ADPCM"},
    {0x0101, u"BeCubed Software Inc. IRAT"},
    {0x0111, u"Vivo Software G723"},
    {0x0112, u"Vivo Software SIREN"},
    {0x0123, u"Digital Equipment Corporation G723"},
    {0x0125, u"Sanyo Electric Co. Ltd. ADPCM"},
    {0x0130, u"Sipro Lab Telecom Inc ACEPLNET"},
    {0x0131, u"Sipro Lab Telecom Inc ACELP4800"},
    {0x0132, u"Sipro Lab Telecom Inc ACELP8V3"},
    {0x0133, u"Sipro Lab Telecom Inc G729"},
    {0x0134, u"Sipro Lab Telecom Inc G729A"},
    {0x0135, u"Sipro Lab Telecom Inc KELVIN"},
    {0x0140, u"Dictaphone Corporation G726ADPCM"},
    {0x0150, u"Qualcomm, Inc. PUREVOICE"},
    {0x0151, u"Qualcomm, Inc. HALFRATE"},
    {0x0155, u"Ring Zero Systems, Inc. TUBGSM"},
    {0x0160, u"Microsoft Corporation MSAUDIO1"},
    {0x0161, u"Windows Media Audio"},
    {0x0162, u"Windows Media Audio 9 Professional"},
    {0x0163, u"Windows Media Audio 9 Lossless"},
    {0x0170, u"Unisys Corp. NAP ADPCM"},
    {0x0171, u"Unisys Corp. NAP ULAW"},
    {0x0172, u"Unisys Corp. NAP ALAW"},
    {0x0173, u"Unisys Corp. NAP 16K"},
    {0x0200, u"Creative Labs, Inc ADPCM"},
    {0x0202, u"Creative Labs, Inc FASTSPEECH8"},
    {0x0203, u"Creative Labs, Inc FASTSPEECH10"},
    {0x0210, u"UHER informatic GmbH ADPCM"},
    {0x0220, u"Quarterdeck Corporation"},
    {0x0230, u"I-link Worldwide VC"},
    {0x0240, u"Aureal Semiconductor RAW SPORT"},
    {0x0241, u"ESS Technology, Inc. AC3"},
    {0x0250, u"Interactive Products, Inc. HSX"},
    {0x0251, u"Interactive Products, Inc. RPELP"},
    {0x0260, u"Consistent Software CS2"},
    {0x0270, u"Sony Corp. SCX"},
    {0x0300, u"Fujitsu Corp. TOWNS SND"},
    {0x0400, u"Brooktree Corporation BTV DIGITAL"},
    {0x0450, u"QDesign Corporation MUSIC"},
    {0x0680, u"AT&T Labs, Inc. VME VMPCM"},
    {0x0681, u"AT&T Labs, Inc. TPC"},
    {0x1000, u"Ing C. Olivetti & C. OLIGSM"},
    {0x1001, u"Ing C. Olivetti & C. OLIADPCM"},
    {0x1002, u"Ing C. Olivetti & C. OLICELP"},
    {0x1003, u"Ing C. Olivetti & C. OLISBC"},
    {0x1004, u"Ing C. Olivetti & C. OLIOPR"},
    {0x1100, u"Lernout & Hauspie CODEC"},
    {0x1400, u"Norris Communications, Inc."},
    {0x1500, u"AT&T Labs, Inc. SOUNDSPACE MUSICOMPRESS"},
    {0x2000, u"Dolby AC3"},
    {0x5473, u"AAC"},
    {0xFFFE, u"Wave Format Extensible"},
};
// Catches a row lost or doubled by an edit. Whoever adds or removes a row has to change this
// number in the same step, or the build stops.
static_assert(std::size(kRows) == 138);

// Compares each row with the one before it. Equal neighbours fail as well as falling ones, so a
// duplicate tag is refused along with a misplaced one. A row 0x0054 put after 0x0055, for example,
// would make this false and stop the build, where the search could otherwise miss rows without any
// sign.
constexpr bool Ascending()
{
    // Starts at the second row because the body looks back by one; index 0 has no predecessor.
    for (size_t i = 1; i < std::size(kRows); ++i)
        if (kRows[i - 1].tag >= kRows[i].tag) return false;
    return true;
}
static_assert(Ascending());

}  // namespace

// Finds the first row whose tag is not below formatTag, then checks that it is an exact match.
// 0x0055 lands on its own row and gives "ISO MPEG Mp3". 0x0054 has no row and lands on 0x0055 as
// well, but the tags differ, so the answer is "Unknown". Tag 0 lands on the first row and fails
// the same way.
const char16_t* WaveCodecName(uint16_t formatTag)
{
    const Row* end = std::end(kRows);
    // The lambda takes a row on the left and a bare tag on the right, the argument order
    // lower_bound uses, so no dummy Row has to be built for the search.
    const Row* row = std::lower_bound(std::begin(kRows), end, formatTag, [](const Row& r, uint16_t t) { return r.tag < t; });
    // The end test has to come first, since the end pointer must not be read. Only 0xFFFF gets
    // there, being the one 16-bit value above the last tag, 0xFFFE.
    return row != end && row->tag == formatTag ? row->name : u"Unknown";
}

}  // namespace velmor
