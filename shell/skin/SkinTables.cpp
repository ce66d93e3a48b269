#include "shell/skin/SkinTables.h"

#include "platform/draw/DrawCursor.h"
#include "platform/draw/DrawIcon.h"

namespace velmor {

// Indices that are not given a use read a neutral grey (0xA0A0A0); 80 stays black.
// 229-234 are the Prompt pane's: title gradient and text, tutorial line, blurb text and
// background. 166-221 are seven groups of eight, one colour per control style: a body, light and
// dark colour, then a second body, light and dark, and (214-221) the background. 136-138 are
// the lane envelopes' lines: pan, volume, brightness. 139-150 are the effect boxes' top,
// bottom, frame and label colours of audio effects, video effects and transitions;
// 151, 153 and 154 the muted boxes' top, bottom and frame; 155 the frame of fade areas.
// 128-133 are the time ruler's gradient and frame, then its loop's; 112-117 the same of
// the beat ruler; 134 the ruler's labels. 250-255 are the lane headers' gradient pairs:
// normal, selected, dimmed (muted or outside the selection); 256-257 the header column's.
const DrawColour kSkinColours[kSkinColourCount] = {
    0xF0F0F0, 0xFFFFFF, 0x000000, 0xE88F33, 0x808080, 0xB4A69A, 0xF0F0F0, 0xE8E4E2,  // 0
    0xDAD4D0, 0xFCF2EA, 0xF0D2B9, 0xD0864A, 0xFAF8F7, 0xE1DAD5, 0xB4A69A, 0xA4968A,  // 8
    0xFFFFFF, 0xB86B2E, 0xFFFFFF, 0xEDE9E6, 0xF6F4F2, 0xE5DFDA, 0xB4A69A, 0xFCFBFA,  // 16
    0xEDE8E4, 0xB4A69A, 0xFFFFFF, 0xF8F6F4, 0xD0864A, 0xFFFFFF, 0xFCF2EA, 0xC7BDB4,  // 24
    0xF3F0EE, 0xE1DBD6, 0xDDA97F, 0xFDF8F4, 0xF6E6D9, 0x5C4A3A, 0x000000, 0xE88C3B,  // 32
    0xB85F17, 0xD8CFC8, 0xC1B4A9, 0xFFFFFF, 0x5C4A3A, 0x78685A, 0xB85F17, 0xBB987F,  // 40
    0xDFD3C9, 0xCBBBAE, 0xDBBCA7, 0xFDF8F4, 0xF6E6D9, 0xB4A69A, 0xFAF8F7, 0xE8E1DC,  // 48
    0x000000, 0x808080, 0xFFFFFF, 0xD4D4D4, 0xA0A0A0, 0x808080, 0xEEB680, 0xBB551D,  // 56
    0xEA954B, 0xF6F4F2, 0xE5DFDA, 0xB4A69A, 0xEEA86F, 0xD06F1E, 0x5C4A3A, 0xFFFFFF,  // 64
    0xF6E6D9, 0xDDA97F, 0xFCF2EA, 0xF0D2B9, 0xD06F1E, 0xDFD3C9, 0xCBBBAE, 0x9A4F17,  // 72
    0x000000, 0xF4F1EF, 0xDCD4CE, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0x3A2A1C, 0xFFFFFF,  // 80
    0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xFFFFFF, 0xADADAD, 0xA0A0A0, 0xA0A0A0,  // 88
    0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xF3DCC6, 0xD9B48F, 0xF2F0EE, 0xD8D4D0,  // 96
    0x3A2A1C, 0xFFFFFF, 0xFFFFFF, 0xE6E2DF, 0xA89C92, 0xB3E3A6, 0x5CA83F, 0x202020,  // 104
    0xE9F4EC, 0xCFE2D4, 0x7E9A84, 0xC6E8F7, 0x8CC6EA, 0x2D78B6, 0xA0A0A0, 0xA0A0A0,  // 112
    0xF4F1EF, 0xD9D2CC, 0xE8A15E, 0xB8621B, 0x3A2A1C, 0xA4968A, 0x78685A, 0xA0A0A0,  // 120
    0xFAF7F5, 0xE2DBD5, 0xA4968A, 0xF6DEC4, 0xE2B98F, 0xB0702E, 0x3A2A1C, 0xA0A0A0,  // 128
    0x2050E0, 0xE06B1C, 0x20C0E8, 0x9EE0A8, 0x4FA85C, 0x336A2B, 0x202020, 0xF0C8A8,  // 136
    0xC87840, 0x804020, 0x202020, 0xE8B0D8, 0xB05090, 0x682050, 0x202020, 0xD8D8D8,  // 144
    0x00FFCC, 0x989898, 0x606060, 0x505050, 0xA0A0A0, 0xA0A0A0, 0xB85F17, 0xA0A0A0,  // 152
    0xA0A0A0, 0xDCDCDC, 0xFFFFFF, 0xAE5F17, 0xA0A0A0, 0xD4D4D4, 0xD06F1E, 0x4F9E2E,  // 160
    0x1C6AE8, 0xAD448E, 0x2F2FD3, 0x889600, 0x10B0E0, 0x78685A, 0xE5B083, 0x9ECA8C,  // 168
    0x82ADF2, 0xD298C1, 0x8D8DE7, 0xBEC573, 0x7CD4EE, 0xB5ACA4, 0x723D10, 0x2B5719,  // 176
    0x0F3A80, 0x5F254E, 0x1A1A74, 0x4B5200, 0x09617B, 0x423932, 0xD98C4B, 0x72B158,  // 184
    0x4988ED, 0xBD69A5, 0x5959DC, 0xA0AB33, 0x40C0E6, 0x93867B, 0xECC5A5, 0xB9D8AB,  // 192
    0xA4C3F6, 0xDEB4D2, 0xACACED, 0xCFD599, 0x9FDFF3, 0xC9C3BD, 0x532C0C, 0x203F12,  // 200
    0x0B2A5D, 0x451B39, 0x131354, 0x363C00, 0x06465A, 0x302A24, 0xF3DBC7, 0xD3E7CB,  // 208
    0xC6DAF9, 0xEAD0E3, 0xCBCBF4, 0xE1E5BF, 0xC3EBF7, 0xDDD9D6, 0xA0A0A0, 0xA0A0A0,  // 216
    0xA0A0A0, 0xA0A0A0, 0xFF9900, 0x00CCFF, 0xA0A0A0, 0xF9F6F4, 0xECE3DC, 0x50351F,  // 224
    0xA55F0B, 0x202020, 0xF7F7F7, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0,  // 232
    0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0x999999, 0xFFFFFF, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0,  // 240
    0xA0A0A0, 0xE0AA74, 0xF9F7F5, 0xE3DDD8, 0xFBEFE3, 0xEBCBAC, 0xDAD7D5, 0xC2BEBB,  // 248
    0xEAE6E3, 0xD3CDC8, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0, 0xA0A0A0,  // 256
};

// Faces of the platform the program was designed on; fontconfig picks their stand-ins.
const SkinFontRow kSkinFonts[kSkinFontCount] = {
    {nullptr, 0, false},       // 0
    {u"Arial", 14, false},     // 1
    {u"Arial", 14, true},      // 2
    {u"MS Sans Serif", 12, false},  // 3
    {u"Arial", 12, true},      // 4
    {u"Arial", 12, true},      // 5
    {u"Arial", 12, true},      // 6
    {u"Arial", 15, false},     // 7
    {u"Arial", 13, true},      // 8
    {nullptr, 0, false},       // 9
    {u"Arial", 15, false},     // 10
    {u"Georgia", 15, false},   // 11
    {u"Arial", 13, false},     // 12
    {u"Arial", 22, true},      // 13
    {u"Arial", 15, true},      // 14
    {u"Georgia", 22, false},   // 15
    {u"Georgia", 19, false},   // 16
    {u"Arial", 15, false},     // 17
    {u"Georgia", 17, false},   // 18
    {u"Georgia", 18, false},   // 19
    {u"Arial", 21, true},      // 20
    {u"Arial", 12, true},      // 21
    {u"Arial", 14, true},      // 22
    {u"Arial", 12, false},     // 23
    {u"Arial", 12, true},      // 24
    {u"Arial", 15, false},     // 25
    {u"Arial", 15, true},      // 26
    {u"Arial", 15, false},     // 27
    {u"Arial", 14, false},     // 28
    {u"Arial", 14, true},      // 29
    {u"Arial", 22, false},     // 30
    {u"Arial", 14, false},     // 31
    {u"Arial", 15, false},     // 32
    {u"Arial", 20, false},     // 33
    {u"Arial", 26, false},     // 34
    {u"Arial", 12, true},      // 35
    {u"Arial", 12, true},      // 36
    {u"Georgia", 14, false},   // 37
    {u"Arial", 14, false},     // 38
};

const SkinCursorRow kSkinCursors[kSkinCursorCount] = {
    {0, 0},                     // 0
    {kSysCursorArrow, 0},       // 1
    {0, 30989},                 // 2 move
    {kSysCursorHand, 0},        // 3
    {0, 31013},                 // 4 list item drag
    {0, 15207},                 // 5 drag with copy
    {0, 31012},                 // 6 no drop
    {0, 30984},                 // 7 diagonal, top-right to bottom-left
    {0, 30983},                 // 8 diagonal, top-left to bottom-right
    {0, 30986},                 // 9 open hand
    {0, 15206},                 // 10 closed hand
    {kSysCursorIBeam, 0},       // 11
    {0, 2222},                  // 12 vertical resize
    {0, 2225},                  // 13 horizontal resize
    {0, 30987},                 // 14 tab drag, column move, scrubbing
    {0, 31000}, {0, 31001}, {0, 31002}, {0, 31003},  // 15-22 arrows: n, ne, e, se,
    {0, 31004}, {0, 31005}, {0, 31006}, {0, 31007},  // s, sw, w, nw
    {0, 30988},                 // 23 vertical move
    {0, 15323},                 // 24 scroll-bar fine drag
    {0, 0},                     // 25
    {0, 31010},                 // 26 envelope line drag
    {0, 31011},                 // 27 lane reorder
    {0, 15251},                 // 28 lasso
    {0, 15254},                 // 29 pencil
    {0, 15256},                 // 30 fade-in handle
    {0, 15255},                 // 31 fade-out handle
};

int32_t Skin_IconResId(int32_t index)
{
    switch (index) {
    case 0: return 0;
    case 1: return 5000;
    case 8: return 6119;
    case 42: return 7538;
    case 144: return 5044;  // the command range 42000-43999
    case 184: return 8000;
    case 384: return kSysIconWarning;
    case 385: return kSysIconError;
    case 386: return kSysIconInformation;
    default: return index > 0 && index < kSkinIconCount ? 5100 + index : 0;
    }
}

const int32_t kSkinImageIds[kSkinImageCount] = {
    0, 6011, 6013, 6010, 6012, 6008, 6027, 6026, 6031, 6032,  // 0
    6028, 6030, 6029, 6025, 6003, 6000, 6033, 6034, 6005, 6006,  // 10
    6007, 0, 6001, 6035, 6036, 6037, 6002, 6004, 6009, 6014,  // 20
    6015, 6016, 6038, 6039, 6040, 6041, 6042, 6043, 6044, 6045,  // 30
    6046, 6047, 6048, 6049, 6050, 6051, 6052, 6053, 6054, 6055,  // 40
    6056, 6057, 6058, 6059, 6060, 6063, 6065, 6064, 6066, 6068,  // 50
    6067, 6069, 6071, 6070, 6072, 6074, 6073, 6100, 6101, 6102,  // 60
    6103, 6104, 6105, 6106, 6107, 6108, 6109, 6110, 6111, 9500,  // 70
    9501, 9502, 9503, 9504, 9505, 9506, 9507, 9508, 9509, 7140,  // 80
    7141, 7142,  // 90
};

// Besides the rows the design fixes, icons and prompts are ours to choose with the menus
// that show the commands; until those exist, each row has an icon index of its own.
const MenuDecorRow kMenuDecor[kMenuDecorCount] = {
    {40006, 102, 173}, {40007, 103, 0}, {40008, 104, 0}, {40005, 105, 174}, {40013, 41, 0}, {40107, 13, 0},
    {40138, 14, 0}, {40108, 15, 0}, {40111, 16, 0}, {40113, 17, 0}, {40112, 18, 0}, {40085, 19, 0},
    {40186, 21, 0}, {40029, 4, 0}, {40093, 22, 0}, {40196, 23, 0}, {40115, 24, 0}, {40060, 25, 0},
    {40069, 26, 0}, {40056, 27, 0}, {40167, 28, 0}, {40168, 29, 0}, {40200, 30, 0}, {40083, 31, 0},
    {40263, 32, 0}, {40062, 33, 0}, {40063, 34, 0}, {40185, 35, 0}, {40002, 20, 0}, {40003, 36, 0},
    {40004, 37, 0}, {40000, 38, 0}, {40001, 39, 0}, {40227, 40, 0}, {40165, 43, 0}, {40096, 44, 0},
    {40097, 45, 0}, {40098, 46, 0}, {40049, 47, 0}, {40043, 48, 0}, {40051, 49, 0}, {40052, 50, 0},
    {40044, 51, 0}, {40045, 52, 0}, {40046, 53, 0}, {40088, 54, 0}, {40047, 55, 0}, {40048, 56, 0},
    {40050, 57, 0}, {40091, 58, 0}, {40092, 59, 0}, {40089, 60, 0}, {40067, 61, 0}, {40100, 62, 0},
    {40101, 63, 0}, {40102, 64, 0}, {40164, 65, 0}, {40199, 66, 0}, {40217, 67, 0}, {40109, 68, 0},
    {40137, 69, 0}, {40133, 70, 0}, {40134, 71, 0}, {40110, 72, 0}, {40024, 73, 0}, {40255, 74, 0},
    {40209, 75, 0}, {40254, 76, 0}, {40018, 77, 0}, {40019, 78, 0}, {40140, 79, 0}, {40015, 80, 0},
    {40016, 81, 0}, {40017, 82, 0}, {40192, 83, 0}, {40201, 84, 0}, {40065, 85, 0}, {40066, 86, 0},
    {40023, 87, 0}, {40400, 88, 0}, {40401, 89, 0}, {40402, 90, 0}, {40059, 91, 0}, {40058, 92, 0},
    {40218, 93, 0}, {40219, 94, 0}, {40267, 95, 0}, {40020, 96, 0}, {40021, 97, 0}, {40034, 98, 0},
    {40035, 99, 0}, {40194, 100, 0}, {40036, 101, 0}, {40040, 106, 0}, {40197, 107, 0}, {40224, 108, 0},
    {40116, 109, 0}, {40117, 110, 0}, {40195, 111, 0}, {40226, 112, 0}, {40225, 113, 0}, {40141, 114, 0},
    {40142, 115, 0}, {40143, 116, 0}, {40144, 117, 0}, {40145, 118, 0}, {40157, 119, 0}, {40158, 120, 0},
    {40159, 121, 0}, {40160, 122, 0}, {40161, 123, 0}, {40162, 125, 0}, {40131, 126, 0}, {40147, 127, 0},
    {40148, 128, 0}, {40149, 129, 0}, {40150, 130, 0}, {40151, 131, 0}, {40152, 132, 0}, {40153, 133, 0},
    {40154, 134, 0}, {40155, 135, 0}, {40156, 136, 0}, {40207, 137, 0}, {40208, 138, 0}, {40118, 139, 0},
    {40119, 140, 0}, {40139, 141, 0}, {40129, 142, 0}, {40132, 143, 0}, {40198, 145, 0}, {40031, 146, 0},
    {40090, 147, 0}, {40256, 148, 0}, {40146, 149, 0}, {40120, 150, 0}, {40135, 151, 0}, {40136, 152, 0},
    {40121, 153, 0}, {40123, 154, 0}, {40122, 155, 0}, {40124, 156, 0}, {40125, 157, 0}, {40126, 158, 0},
    {40127, 159, 0}, {40128, 160, 0}, {40104, 161, 0}, {40105, 162, 0}, {40106, 163, 0}, {40103, 164, 0},
    {40306, 165, 0}, {40307, 166, 0}, {40099, 167, 0}, {40039, 168, 0}, {40042, 169, 0}, {40011, 170, 0},
    {40264, 171, 0}, {40205, 172, 0}, {40202, 173, 0}, {40203, 174, 0}, {40204, 175, 0}, {40206, 176, 0},
    {40114, 177, 0}, {40210, 178, 0}, {40214, 179, 0}, {40211, 180, 0}, {40212, 181, 0}, {40213, 182, 0},
    {40231, 183, 0}, {40009, 185, 0}, {40215, 186, 0}, {40216, 187, 0}, {40220, 188, 0}, {40221, 189, 0},
    {40222, 190, 0}, {40223, 191, 0}, {40187, 192, 0}, {40188, 193, 0}, {40189, 194, 0}, {40190, 195, 0},
    {40245, 196, 0}, {40240, 197, 0}, {40241, 198, 0}, {40242, 199, 0}, {40243, 200, 0}, {40244, 201, 0},
    {40265, 202, 0}, {40266, 203, 0}, {40249, 204, 0}, {40228, 205, 0}, {40230, 206, 0}, {40229, 207, 0},
    {40232, 208, 0}, {40233, 209, 0}, {40250, 210, 0}, {40239, 211, 0}, {40238, 212, 0}, {40246, 213, 0},
    {40234, 214, 0}, {40235, 215, 0}, {40236, 216, 0}, {40237, 217, 0}, {40247, 218, 0}, {40248, 219, 0},
    {40251, 220, 0}, {40253, 221, 0}, {40403, 222, 0}, {40404, 223, 0}, {40500, 224, 0}, {40501, 225, 0},
    {40502, 226, 0}, {40503, 227, 0}, {40504, 228, 0}, {40505, 229, 0}, {40506, 230, 0}, {40507, 231, 0},
    {40508, 232, 0}, {40509, 233, 0}, {40510, 234, 0}, {40511, 235, 0}, {40512, 236, 0}, {40410, 237, 0},
    {40411, 238, 0},
};

}  // namespace velmor
