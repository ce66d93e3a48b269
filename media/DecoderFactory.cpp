/*
 * Turns numeric codes into decoder objects, codec ids and display names through fixed switches and
 * constant tables; no state is kept between calls. A stream-type code goes through
 * CodecIdFromKitAudio or CodecIdFromKitVideo to a codec id, and that id goes to
 * CreateDecoderAdapter, which builds the matching adapter. The name lookups are a separate path:
 * they take the stream-type code itself and search a table, so a code can have a name and still no
 * codec id. Supporting another stream type therefore means touching the switches and the tables
 * separately.
 */
#include "media/DecoderFactory.h"

#include <new>

#include "media/AacAdapter.h"
#include "media/Ac3Adapter.h"
#include "media/AdpcmAdapter.h"
#include "media/AlacAdapter.h"
#include "media/MpegAudioAdapter.h"
#include "media/PcmConverters.h"
#include "media/PictureCodecAdapters.h"
#include "media/VideoCodecAdapters.h"

namespace velmor {
namespace {

// The text points at a string literal, which lives as long as the program, so the lookups can
// return it directly and callers have nothing to free.
struct Name {
    int32_t code;
    const char16_t* text;
};

// Searched in order: the first row with the code wins.
constexpr Name kVideoTypeNames[] = {
    {1, u"Uncompressed video"},     {17, u"MPEG1 video"},
    {18, u"MPEG2 video"},           {20, u"MPEG4 video"},
    {288, u"H261 video"},           {320, u"H263 video"},
    {384, u"H264 video"},           {4608, u"Digital video SD"},
    {5120, u"Digital video 50"},    {6144, u"Digital video HD"},
    {8192, u"Digital video SL"},    {65536, u"Windows media WMV video"},
    {131072, u"Motion JPEG video"}, {262144, u"YV12 video"},
    {327680, u"VC1 video"},         {393216, u"AVS video"},
    {393217, u"Jpeg"},              {393218, u"Flv1"},
    {393219, u"DX50"},              {393220, u"RLE"},
    {393221, u"Apple Bitmap"},      {393222, u"Raw uncompressed"},
    {393227, u"Tiff"},              {393228, u"PNG"},
    {393223, u"Quicktime Planar RGB"}, {393224, u"TGA Video"},
    {393225, u"TechSmith TSCC / Ensharpen"}, {393226, u"RPZA"},
    {393229, u"Cinepak"},
};

// Some codes appear twice (the AAC rows reuse small numbers); the first row wins.
constexpr Name kAudioTypeNames[] = {
    {1, u"PCM audio"},
    {2, u"LPCM audio"},
    {4, u"AC3 audio"},
    {8, u"TWINVQ audio"},
    {22, u"DTS audio"},
    {256, u"MPEG1 audio"},
    {512, u"MPEG2 audio"},
    {16, u"MPEG audio layer 1"},
    {32, u"MPEG audio layer 2"},
    {64, u"MPEG audio layer 3"},
    {272, u"MPEG1 audio layer 1"},
    {288, u"MPEG1 audio layer 2"},
    {320, u"MPEG1 audio layer 3"},
    {528, u"MPEG2 audio layer 1"},
    {544, u"MPEG2 audio layer 2"},
    {576, u"MPEG2 audio layer 3"},
    {1024, u"Vorbis audio"},
    {2048, u"AAC audio"},
    {0, u"AAC audio - Undefined"},
    {1, u"AAC audio - Raw"},
    {16, u"AAC audio - "},
    {2065, u"AAC audio - MPEG4"},
    {1911, u"AMR audio - narrow band"},
    {1912, u"AMR audio - wide band"},
    {1913, u"Raw 24 bit"},
    {1914, u"Raw 32 bit"},
    {1915, u"32 bit floating point"},
    {1916, u"64 bit floating point"},
    {1917, u"Raw 8 bit offset-binary"},
    {1918, u"Raw 16 bit, little endian"},
    {1919, u"Raw 16 bit, big endian"},
    {1920, u"Quicktime ADPCM"},
    {1921, u"Microsoft ADPCM"},
    {1922, u"Intel ADPCM"},
    {1923, u"A-law"},
    {1924, u"U-law"},
    {1925, u"ALAC"},
};

// These numbers are a space of their own: 1 is a DivX5 sub-type here but uncompressed video in
// kVideoTypeNames, so a code must be looked up in the table of its own kind.
constexpr Name kVideoSubtypeNames[] = {
    {1, u"MPEG4 DivX5"},  {2, u"MPEG4 Quicktime"}, {3, u"Digital Video Type 1"},
    {4, u"Digital Video Type 2"}, {5, u"MPEG4 DivX3"}, {6, u"MPEG4 DivX4"},
    {7, u"MPEG4 XVideo"}, {8, u"AVC1"},            {1114112, u"RCV"},
    {1179648, u"VC1"},    {1179649, u"WVC1"},      {1179650, u"WMV3"},
};

// The codes are single bits, but the lookup compares whole values. A combination such as 3 (1 and
// 2 together) matches no row and has no name.
constexpr Name kAacProfileNames[] = {
    {1, u"AAC LC Profile"}, {2, u"AAC LTP Profile"}, {4, u"AAC Main Profile"},
    {8, u"AAC SSR Profile"}, {16, u"AAC HE Profile"},
};

// Taking the array by reference lets the compiler deduce N, so the loop covers the whole table
// however many rows are added. A plain pointer parameter would lose the length.
template <size_t N>
const char16_t* FindName(const Name (&table)[N], int32_t code)
{
    // The row order decides between duplicates: audio code 1 gives "PCM audio" because that row
    // stands before "AAC audio - Raw". Sorting a table or moving its rows can change the names
    // shown.
    for (const Name& row : table)
        if (row.code == code) return row.text;
    return nullptr;
}

}  // namespace

// Only ids listed in the switch make an object. Ids that share a class pass the id or a flag to
// the constructor, since that is all the adapter gets here to tell its variants apart.
CDecoderAdapter* CreateDecoderAdapter(int32_t codecId)
{
    // The handler also covers a bad_alloc thrown inside an adapter's constructor; the language
    // then frees the object's own memory before the handler runs. Other exception types pass
    // through to the caller.
    try {
        switch (codecId) {
        // Both integer PCM kinds use one class, and the flag is true for the LPCM of MPEG streams.
        // Swapping the flags would still compile, so keep them in step with the ids.
        case kCodecIdPcm: return new CPcmAdapter(false);
        case kCodecIdLpcm: return new CPcmAdapter(true);
        case kCodecIdMpegAudio: return new CMpegAudioAdapter();
        case kCodecIdAac: return new CAacAdapter();
        case kCodecIdAc3: return new CAc3Adapter();
        case kCodecIdPcm8: return new CPcm8Adapter();
        case kCodecIdPcm24: return new CPcm24Adapter();
        case kCodecIdPcm32: return new CPcm32Adapter();
        // The flag selects the sample width: false for 32-bit and true for 64-bit floating point.
        case kCodecIdFloat32: return new CPcmFloatAdapter(false);
        case kCodecIdFloat64: return new CPcmFloatAdapter(true);
        case kCodecIdPcm16: return new CPcm16Adapter();
        case kCodecIdPcm16Swapped: return new CPcm16SwapAdapter();
        // Three ADPCM ids fall through to one adapter, which receives the id itself because the
        // class alone does not say which variant was asked for.
        case kCodecIdQtAdpcm:
        case kCodecIdMsAdpcm:
        case kCodecIdImaAdpcm: return new CAdpcmAdapter(codecId);
        case kCodecIdALaw: return new CALawAdapter();
        case kCodecIdULaw: return new CULawAdapter();
        case kCodecIdAlac: return new CAlacAdapter();
        case kCodecIdMpeg4:
        case kCodecIdDivx5: return new CMpeg4Adapter(codecId);
        case kCodecIdMpeg2:
        case kCodecIdMpeg1: return new CMpeg12Adapter(codecId);
        case kCodecIdH264: return new CH264Adapter();
        case kCodecIdH263:
        case kCodecIdSorenson: return new CH263Adapter(codecId);
        case kCodecIdH261: return new CH261Adapter();
        case kCodecIdJpeg:
        case kCodecIdMjpeg: return new CJpegAdapter(codecId);
        case kCodecIdDv: return new CDvAdapter();
        case kCodecIdQtRle: return new CQtRleAdapter();
        case kCodecIdAppleBitmap:
        case kCodecIdRaw: return new CRawVideoAdapter(codecId);
        case kCodecIdQtPlanar: return new CQtPlanarAdapter();
        case kCodecIdTiff: return new CTiffAdapter();
        case kCodecIdPng: return new CPngAdapter();
        case kCodecIdTga: return new CTgaAdapter();
        case kCodecIdTscc: return new CTsccAdapter();
        case kCodecIdCinepak: return new CCinepakAdapter();
        case kCodecIdRpza: return new CRpzaAdapter();
        // The translators return 0 for an unmapped stream type, and no codec id is 0, so such a
        // result ends here as null and needs no check in between.
        default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// For example, 2065 becomes kCodecIdAac, for which CreateDecoderAdapter builds a CAacAdapter. Use
// it only for audio streams: 288 is MPEG1 layer 2 here but H261 in the video translation, and 320
// is likewise layer 3 or H263.
int32_t CodecIdFromKitAudio(int32_t streamType)
{
    switch (streamType) {
    case 1: return kCodecIdPcm;
    case 2: return kCodecIdLpcm;
    case 4: return kCodecIdAc3;
    case 16:
    case 2048:
    case 2065: return kCodecIdAac;
    // Version and layer are dropped at this point: all eight codes give the same id, so the
    // adapter is created without being told which of them the stream had.
    case 256:
    case 272:
    case 288:
    case 320:
    case 512:
    case 528:
    case 544:
    case 576: return kCodecIdMpegAudio;
    case 1913: return kCodecIdPcm24;
    case 1914: return kCodecIdPcm32;
    case 1915: return kCodecIdFloat32;
    case 1916: return kCodecIdFloat64;
    case 1917: return kCodecIdPcm8;
    case 1918: return kCodecIdPcm16;
    case 1919: return kCodecIdPcm16Swapped;
    case 1920: return kCodecIdQtAdpcm;
    case 1921: return kCodecIdMsAdpcm;
    case 1922: return kCodecIdImaAdpcm;
    case 1923: return kCodecIdALaw;
    case 1924: return kCodecIdULaw;
    case 1925: return kCodecIdAlac;
    // Having a display name is no promise of a decoder: 1024 is named "Vorbis audio" in the table
    // but gets 0 here.
    default: return 0;
    }
}

int32_t CodecIdFromKitVideo(int32_t streamType)
{
    switch (streamType) {
    case 17: return kCodecIdMpeg1;
    case 18: return kCodecIdMpeg2;
    case 20: return kCodecIdMpeg4;
    case 288: return kCodecIdH261;
    case 320: return kCodecIdH263;
    case 384: return kCodecIdH264;
    case 4608: return kCodecIdDv;
    // Motion JPEG and single JPEG pictures keep separate ids although both end in CJpegAdapter,
    // which is given the id. Merging the two cases would lose that distinction.
    case 131072: return kCodecIdMjpeg;
    case 393217: return kCodecIdJpeg;
    case 393218: return kCodecIdSorenson;
    case 393219: return kCodecIdDivx5;
    case 393220: return kCodecIdQtRle;
    case 393221: return kCodecIdAppleBitmap;
    case 393222: return kCodecIdRaw;
    case 393223: return kCodecIdQtPlanar;
    case 393224: return kCodecIdTga;
    case 393225: return kCodecIdTscc;
    case 393226: return kCodecIdRpza;
    case 393227: return kCodecIdTiff;
    case 393228: return kCodecIdPng;
    case 393229: return kCodecIdCinepak;
    // Named types such as 65536 (WMV) and 327680 (VC1) also come here, so a caller can show their
    // name while finding no decoder for them.
    default: return 0;
    }
}

// Each of these four lookups binds one table to FindName. The argument is a plain integer in all
// of them, so the compiler cannot notice a code passed to the wrong one.
const char16_t* KitVideoTypeName(int32_t streamType) { return FindName(kVideoTypeNames, streamType); }
const char16_t* KitAudioTypeName(int32_t streamType) { return FindName(kAudioTypeNames, streamType); }
const char16_t* KitVideoSubtypeName(int32_t subtype) { return FindName(kVideoSubtypeNames, subtype); }
const char16_t* KitAacProfileName(int32_t profile) { return FindName(kAacProfileNames, profile); }

}  // namespace velmor
