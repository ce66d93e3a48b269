/*
 * Turns a marked-up text resource into a table of prompt texts indexed by prompt id, and hands
 * those texts out on request. Loading clears the table, strips line comments, cuts the text at
 * each item tag and parses the items in order. Each item names its prompt by an identifier, which
 * a fixed name table turns into the id, followed by quoted texts for the slots. The first
 * malformed item raises a message box and ends the parse, while everything stored up to then
 * stays. Lookups with an id outside the table, or for a prompt that got no text, give an empty
 * string.
 */
#include "shell/Prompts.h"

#include <array>
#include <string>

#include "foundation/CommonDialogs.h"
#include "foundation/Framework.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// The values index the inner array of the store, so kSlotCount has to stay last to give its size.
enum PromptSlot { kSlotTooltip, kSlotTitle, kSlotUrl, kSlotBlurb, kSlotCount };

using PromptTexts = std::array<std::u16string, kSlotCount>;

// UI thread only: filled at start, then only read.
std::array<PromptTexts, kPromptCount>& Store()
{
    // The outer index is the prompt id itself, with no offset. Entry 0 is never filled by the
    // parser, since id 0 stands for an unknown name.
    static std::array<PromptTexts, kPromptCount> store;
    return store;
}

struct PromptName {
    int32_t id;
    const char16_t* name;
};

// Ids must be unique, nonzero and below kPromptCount: 0 is the lookup's answer for an unknown
// name, and the parser indexes the store with the id without a range check. The row order does not
// matter to the lookup, which compares names one by one.
const PromptName kNames[] = {
    {1, u"E_PID_PROMPT"},
    {2, u"E_PID_PROMPT_CLEAR"},
    {3, u"E_PID_APP"},
    {4, u"E_PID_BTN_FULLSCREEN"},
    {5, u"E_PID_BTN_HIDE"},
    {6, u"E_PID_MEDIALIB"},
    {7, u"E_PID_MEDIALIB_EXPLORER_TAB"},
    {8, u"E_PID_MEDIALIB_SCAN_TAB"},
    {9, u"E_PID_MEDIALIB_RFU_TAB"},
    {10, u"E_PID_MEDIALIB_EXPLORER_BTN_STOP"},
    {11, u"E_PID_MEDIALIB_SCAN_BTN_STOP"},
    {12, u"E_PID_MEDIALIB_EXPLORER_BTN_OPTIONS"},
    {13, u"E_PID_MEDIALIB_SCAN_BTN_OPTIONS"},
    {14, u"E_PID_MEDIALIB_PLAY_POS"},
    {15, u"E_PID_MEDIALIB_PWRMETER_AUDIO"},
    {16, u"E_PID_MEDIALIB_BTN_BROWSE"},
    {17, u"E_PID_MEDIALIB_BTN_RECENT_SEARCHES"},
    {18, u"E_PID_MEDIALIB_BTN_RECENT_FILTERS"},
    {19, u"E_PID_MEDIALIB_BTN_SCAN"},
    {20, u"E_PID_MEDIALIB_EDIT_ROOT"},
    {21, u"E_PID_MEDIALIB_EDIT_FILTER"},
    {22, u"E_PID_MEDIALIB_BTN_SCAN_AUDIO"},
    {23, u"E_PID_MEDIALIB_BTN_SCAN_VIDEO"},
    {24, u"E_PID_MEDIALIB_BTN_SCAN_IMAGES"},
    {25, u"E_PID_MEDIALIB_BTN_SCAN_ALL"},
    {26, u"E_PID_MEDIALIB_EXPLORER_PANE"},
    {27, u"E_PID_MEDIALIB_EXPLORER_BTN_PANE_LAYOUT"},
    {28, u"E_PID_MEDIALIB_SCAN_PANE"},
    {29, u"E_PID_MEDIALIB_RFU_PANE"},
    {30, u"E_PID_MEDIALIB_EXPLORER_LABEL_PATH"},
    {31, u"E_PID_MEDIALIB_SCAN_BTN_FILECOUNT"},
    {32, u"E_PID_MEDIALIB_CTXMENU_PLAY_DEFAULT_PLAYER"},
    {33, u"E_PID_MEDIALIB_CTXMENU_WINDOWS_EXPLORER"},
    {34, u"E_PID_MEDIALIB_CTXMENU_CONVERT"},
    {35, u"E_PID_MEDIALIB_CTXMENU_CONVERT_AUDIO_ONLY"},
    {36, u"E_PID_MEDIALIB_CTXMENU_CONVERT_VIDEO_ONLY"},
    {37, u"E_PID_MEDIALIB_CTXMENU_YOUTUBE_UPLOAD"},
    {38, u"E_PID_MEDIALIB_CTXMENU_COPY"},
    {39, u"E_PID_MEDIALIB_EXPLORER_CTXMENU_DELETE"},
    {40, u"E_PID_SNIPDECK"},
    {41, u"E_PID_SNIPDECK_PANE"},
    {42, u"E_PID_SNIPDECK_TAB"},
    {43, u"E_PID_SNIPDECK_TAB_BLANK"},
    {44, u"E_PID_SNIPDECK_BTN_STOP"},
    {45, u"E_PID_SNIPDECK_BTN_PLAY"},
    {46, u"E_PID_SNIPDECK_BTN_SKIP_BACK"},
    {47, u"E_PID_SNIPDECK_BTN_JUMP_START"},
    {48, u"E_PID_SNIPDECK_BTN_REV_PLAY"},
    {49, u"E_PID_SNIPDECK_PLAY_POS"},
    {50, u"E_PID_SNIPDECK_BTN_BPM_PARAMS"},
    {51, u"E_PID_SNIPDECK_BTN_PRESERVE_PITCH"},
    {52, u"E_PID_SNIPDECK_BTN_ORG_TEMPO"},
    {53, u"E_PID_SNIPDECK_EDIT_BPM"},
    {54, u"E_PID_SNIPDECK_PAN"},
    {55, u"E_PID_SNIPDECK_POT_BPM"},
    {56, u"E_PID_SNIPDECK_BTN_MUTE_AUDIO"},
    {57, u"E_PID_SNIPDECK_PWRMETER_AUDIO"},
    {58, u"E_PID_SNIPDECK_BTN_MUTE_VIDEO"},
    {59, u"E_PID_SNIPDECK_PWRMETER_VIDEO"},
    {60, u"E_PID_SNIPDECK_BTN_LOOP"},
    {61, u"E_PID_SNIPDECK_BTN_LOAD"},
    {62, u"E_PID_SNIPDECK_BTN_COPY"},
    {63, u"E_PID_SNIPDECK_BTN_PASTE"},
    {64, u"E_PID_SNIPDECK_BTN_CLOSE"},
    {65, u"E_PID_SNIPDECK_BTN_COLLAGE"},
    {66, u"E_PID_SNIPDECK_BTN_AOT"},
    {67, u"E_PID_SNIPDECK_RULER"},
    {68, u"E_PID_SNIPDECK_VIDEO_OUTPUT"},
    {69, u"E_PID_SNIPDECK_BTN_ZOOM_IN"},
    {70, u"E_PID_SNIPDECK_BTN_ZOOM_OUT"},
    {71, u"E_PID_SNIPDECK_BTN_RENDERAS"},
    {72, u"E_PID_SNIPDECK_VIEW"},
    {73, u"E_PID_SNIPDECK_PANCROP_POT_ROTATE"},
    {74, u"E_PID_SNIPDECK_PANCROP_BTN_90CW"},
    {75, u"E_PID_SNIPDECK_PANCROP_BTN_90ACW"},
    {76, u"E_PID_SNIPDECK_PANCROP_BTN_FLIP_HORZ"},
    {77, u"E_PID_SNIPDECK_PANCROP_BTN_FLIP_VERT"},
    {78, u"E_PID_SNIPDECK_PANCROP_BTN_RESTORE"},
    {79, u"E_PID_SNIPDECK_PANCROP_BTN_ZOOM_IN"},
    {80, u"E_PID_SNIPDECK_PANCROP_BTN_ZOOM_OUT"},
    {81, u"E_PID_SNIPDECK_PANCROP_SLIDER_ZOOM"},
    {82, u"E_PID_SNIPDECK_PANCROP_SLIDER_HORZ_OFFSET"},
    {83, u"E_PID_SNIPDECK_PANCROP_SLIDER_VERT_OFFSET"},
    {84, u"E_PID_PALETTE"},
    {85, u"E_PID_PALETTE_PANE"},
    {86, u"E_PID_PALETTE_VIEW"},
    {87, u"E_PID_PALETTE_TAB"},
    {88, u"E_PID_PALETTE_BTN_STOP"},
    {89, u"E_PID_PALETTE_BTN_PLAY"},
    {90, u"E_PID_PALETTE_BTN_LOOP"},
    {91, u"E_PID_PALETTE_BTN_STICKY_NODES"},
    {92, u"E_PID_PALETTE_BTN_AUTO_CROSSFADES"},
    {93, u"E_PID_PALETTE_BTN_SEGMENT_SNAPPING"},
    {94, u"E_PID_PALETTE_BTN_START_AUTO_SEL"},
    {95, u"E_PID_PALETTE_BTN_REV_PLAY"},
    {96, u"E_PID_PALETTE_BTN_JUMP_START"},
    {97, u"E_PID_PALETTE_BTN_SKIP_BACK"},
    {98, u"E_PID_PALETTE_BTN_BLEND_VIDEO"},
    {99, u"E_PID_PALETTE_POT_BPM"},
    {100, u"E_PID_PALETTE_EDIT_BPM"},
    {101, u"E_PID_PALETTE_PAN"},
    {102, u"E_PID_PALETTE_PWRMETER_MASTER_AUDIO"},
    {103, u"E_PID_PALETTE_PWRMETER_MASTER_VIDEO"},
    {104, u"E_PID_PALETTE_BTN_LOAD"},
    {105, u"E_PID_PALETTE_BTN_COPY"},
    {106, u"E_PID_PALETTE_BTN_PASTE"},
    {107, u"E_PID_PALETTE_BTN_RECENT_FILES"},
    {108, u"E_PID_PALETTE_BTN_CLOSE"},
    {109, u"E_PID_PALETTE_PLAY_POS"},
    {110, u"E_PID_PALETTE_LB_TARGET_VFS"},
    {111, u"E_PID_PALETTE_LB_MAX_PLAY_LEN"},
    {112, u"E_PID_PALETTE_TRACK_AUDIO_SEGMENT"},
    {113, u"E_PID_PALETTE_TRACK_VIDEO_SEGMENT"},
    {114, u"E_PID_PALETTE_TRACK_TEXT_SEGMENT"},
    {115, u"E_PID_PALETTE_TRACK_SEGMENT_BTN_PROPS"},
    {116, u"E_PID_PALETTE_TRACK_SEGMENT_BTN_TXTPROPS"},
    {117, u"E_PID_PALETTE_TRACK_AUDIO_EFFECT"},
    {118, u"E_PID_PALETTE_TRACK_VIDEO_EFFECT"},
    {119, u"E_PID_PALETTE_TRACK_VIDEO_TRANS"},
    {120, u"E_PID_PALETTE_TRACK_EFFECT_BTN_PROPS"},
    {121, u"E_PID_PALETTE_TRACK_EFFECT_BTN_EXPAND"},
    {122, u"E_PID_PALETTE_TRACK_PAN_ENVELOPE"},
    {123, u"E_PID_PALETTE_TRACK_VOLUME_ENVELOPE"},
    {124, u"E_PID_PALETTE_TRACK_VIDEO_ENVELOPE"},
    {125, u"E_PID_PALETTE_TRACK_PITCH_ENVELOPE"},
    {126, u"E_PID_PALETTE_TRACK_TOOLBAR"},
    {127, u"E_PID_PALETTE_TRACK_BTN_MIN_HEIGHT"},
    {128, u"E_PID_PALETTE_TRACK_BTN_MAX_HEIGHT"},
    {129, u"E_PID_PALETTE_TRACK_BTN_DEFAULT_HEIGHT"},
    {130, u"E_PID_PALETTE_TRACK_TITLE"},
    {131, u"E_PID_PALETTE_TRACK_BTN_BEATSYNC"},
    {132, u"E_PID_PALETTE_TRACK_BTN_COLLAGE"},
    {133, u"E_PID_PALETTE_TRACK_BTN_AOT"},
    {134, u"E_PID_PALETTE_TRACK_BTN_MUTE"},
    {135, u"E_PID_PALETTE_TRACK_BTN_SOLO"},
    {136, u"E_PID_PALETTE_TRACK_BTN_CLOSE"},
    {137, u"E_PID_PALETTE_TRACK_BTN_PAN_ENV"},
    {138, u"E_PID_PALETTE_TRACK_BTN_VOL_ENV"},
    {139, u"E_PID_PALETTE_TRACK_BTN_VIDEO_ENV"},
    {140, u"E_PID_PALETTE_TRACK_BTN_BPM_PARAMS"},
    {141, u"E_PID_PALETTE_TRACK_POT_PAN"},
    {142, u"E_PID_PALETTE_RULER"},
    {143, u"E_PID_PALETTE_BTN_REDUCE_TRACK_HEIGHTS"},
    {144, u"E_PID_PALETTE_BTN_INCREASE_TRACK_HEIGHTS"},
    {145, u"E_PID_PALETTE_BTN_MINIMIZE_TRACK_HEIGHTS"},
    {146, u"E_PID_PALETTE_BTN_DEFAULT_TRACK_HEIGHTS"},
    {147, u"E_PID_PALETTE_BTN_ZOOM_IN"},
    {148, u"E_PID_PALETTE_BTN_ZOOM_OUT"},
    {149, u"E_PID_PALETTE_TRACK_PWRMETER"},
    {150, u"E_PID_PALETTE_BTN_MUTE_AUDIO"},
    {151, u"E_PID_PALETTE_BTN_MUTE_VIDEO"},
    {152, u"E_PID_PALETTE_BTN_RENDERAS"},
    {153, u"E_PID_PALETTE_BTN_UPLOAD_TO_YOUTUBE"},
    {154, u"E_PID_PALETTE_NUDGER_HORZ"},
    {155, u"E_PID_PALETTE_CTXMENU_PITCH_ENVELOPE"},
    {156, u"E_PID_PALETTE_CTXMENU_AUDIO_EFFECTS"},
    {157, u"E_PID_PALETTE_CTXMENU_VIDEO_EFFECTS"},
    {158, u"E_PID_PALETTE_CTXMENU_TRANSITIONS"},
    {159, u"E_PID_PALETTE_CTXMENU_CREDITS"},
    {160, u"E_PID_PALETTE_CTXMENU_LOCK"},
    {161, u"E_PID_PALETTE_CTXMENU_UNLOCK"},
    {162, u"E_PID_PALETTE_CTXMENU_ADD_TO_GROUP"},
    {163, u"E_PID_PALETTE_CTXMENU_SPLIT_SEGMENT"},
    {164, u"E_PID_PALETTE_CTXMENU_SPLIT_SSAPC"},
    {165, u"E_PID_PALETTE_CTXMENU_EFFECT_PRIORITY"},
    {166, u"E_PID_PALETTE_CTXMENU_CROSSFADE_TYPES"},
    {167, u"E_PID_PALETTE_CTXMENU_MUTE_SEGMENT"},
    {168, u"E_PID_PALETTE_CTXMENU_MUTE_EFFECT"},
    {169, u"E_PID_PALETTE_CTXMENU_COPY_SEGMENT"},
    {170, u"E_PID_PALETTE_CTXMENU_COPY_ENTIRE_MIX"},
    {171, u"E_PID_PALETTE_CTXMENU_VIEW_IN_BROWSER"},
    {172, u"E_PID_PALETTE_CTXMENU_START_AUTO_SEL"},
    {173, u"E_PID_TOOLBAR_BTN_SAVE"},
    {174, u"E_PID_TOOLBAR_BTN_OPEN"},
    {175, u"E_PID_TOOLBAR_BTN_UNDO"},
    {176, u"E_PID_TOOLBAR_BTN_REDO"},
    {177, u"E_PID_TOOLBAR_BTN_VIDEO"},
    {178, u"E_PID_TOOLBAR_BTN_RIP"},
    {179, u"E_PID_TOOLBAR_BTN_RECORD"},
    {180, u"E_PID_TOOLBAR_BTN_SNIPDECK"},
    {181, u"E_PID_TOOLBAR_BTN_MEDIALIB"},
    {182, u"E_PID_TOOLBAR_BTN_PALETTE"},
    {183, u"E_PID_TOOLBAR_BTN_PROMPT"},
    {184, u"E_PID_TOOLBAR_BTN_PRESETS"},
    {185, u"E_PID_TOOLBAR_BTN_HOMEPAGE"},
    {186, u"E_PID_TOOLBAR_BTN_WEBSUPPORT"},
    {187, u"E_PID_TOOLBAR_BTN_BUYVELMORPACKS"},
    {188, u"E_PID_TOOLBAR_BTN_FORUMS"},
    {189, u"E_PID_TOOLBAR_BTN_ABOUT"},
    {190, u"E_PID_TOOLBAR_BTN_WATCH_TUTORIALS"},
    {191, u"E_PID_VOW"},
    {192, u"E_PID_VOW_BTN_DOUBLE"},
    {193, u"E_PID_VOW_BTN_STRETCH"},
    {194, u"E_PID_VOW_BTN_ASPECT_RATIO"},
    {195, u"E_PID_VOW_BTN_SNAPSHOT"},
    {196, u"E_PID_VOW_BTN_HWACCEL"},
    {197, u"E_PID_VOW_LB_SECOND_MONITOR"},
    {198, u"E_PID_VOW_PLAY_POS"},
    {199, u"E_PID_VOW_BTN_NEXT_FILE"},
    {200, u"E_PID_VOW_BTN_PREV_FILE"},
    {201, u"E_PID_VOW_BTN_DROP_FRAMES"},
    {202, u"E_PID_VOW_BTN_PLAY_PAUSE"},
    {203, u"E_PID_RECORD_BTN_START"},
    {204, u"E_PID_RECORD_BTN_STOP"},
    {205, u"E_PID_RECORD_BTN_PAUSE"},
    {206, u"E_PID_RECORD_BTN_CONFIG"},
    {207, u"E_PID_RECORD_BTN_AUDIO_PROP"},
    {208, u"E_PID_RECORD_BTN_VIDEO_PROP"},
    {209, u"E_PID_RECORD_BTN_VIDEO_FORMAT"},
    {210, u"E_PID_RECORD_BTN_CLOSE"},
    {211, u"E_PID_RECORD_PAN"},
    {212, u"E_PID_RECORD_PWRMETER"},
    {213, u"E_PID_RECORD_LB_AUDIO_HARDWARE"},
    {214, u"E_PID_RECORD_LB_VIDEO_HARDWARE"},
    {215, u"E_PID_SNAPTOGRID"},
    {216, u"E_PID_WEB_TAB"},
    {217, u"E_PID_WEB_BTN_BACK"},
    {218, u"E_PID_WEB_BTN_FWD"},
    {219, u"E_PID_WEB_BTN_HOME"},
    {220, u"E_PID_WEB_BTN_REFRESH"},
    {221, u"E_PID_SAVEMEDIA"},
    {222, u"E_PID_SAVEMEDIA_FILESPEC"},
    {223, u"E_PID_SAVEMEDIA_ACODEC"},
    {224, u"E_PID_SAVEMEDIA_VCODEC"},
    {225, u"E_PID_SAVEMEDIA_VFPS"},
    {226, u"E_PID_SAVEMEDIA_VSIZE"},
    {227, u"E_PID_SAVEMEDIA_TAG_AUTHOR"},
    {228, u"E_PID_SAVEMEDIA_TAG_TITLE"},
    {229, u"E_PID_SAVEMEDIA_TAG_ARTIST"},
    {230, u"E_PID_SAVEMEDIA_TAG_GENRE"},
    {231, u"E_PID_SAVEMEDIA_TAG_COMMENT"},
    {232, u"E_PID_CREDITS"},
    {233, u"E_PID_CREDITS_BTN_BOLD"},
    {234, u"E_PID_CREDITS_BTN_ITALIC"},
    {235, u"E_PID_CREDITS_BTN_UNDERLINE"},
    {236, u"E_PID_CREDITS_BTN_ALIGN_LEFT"},
    {237, u"E_PID_CREDITS_BTN_ALIGN_CENTER"},
    {238, u"E_PID_CREDITS_BTN_ALIGN_RIGHT"},
    {239, u"E_PID_CREDITS_BTN_HORZ_SCROLL"},
    {240, u"E_PID_CREDITS_MENUBTN_FORE_COLOUR"},
    {241, u"E_PID_CREDITS_MENUBTN_BACK_COLOUR"},
    {242, u"E_PID_CREDITS_BTN_TRANSPARENT"},
    {243, u"E_PID_CREDITS_LB_FONT_FAMILY"},
    {244, u"E_PID_CREDITS_LB_FONT_SIZE"},
    {245, u"E_PID_CREDITS_EDITBOX"},
    {246, u"E_PID_CREDITS_HORZ_SLIDER"},
    {247, u"E_PID_CREDITS_VERT_SLIDER"},
    {248, u"E_PID_CREDITS_LB_TARGET_VFS"},
    {249, u"E_PID_YOUTUBE"},
    {250, u"E_PID_YOUTUBE_EDIT_USERNAME"},
    {251, u"E_PID_YOUTUBE_EDIT_PASSWORD"},
    {252, u"E_PID_YOUTUBE_EDIT_TITLE"},
    {253, u"E_PID_YOUTUBE_EDIT_DESC"},
    {254, u"E_PID_YOUTUBE_EDIT_TAGS"},
    {255, u"E_PID_YOUTUBE_EDIT_FILENAME"},
    {256, u"E_PID_YOUTUBE_BTN_NEWACC"},
    {257, u"E_PID_YOUTUBE_BTN_FORGOT_USERNAME"},
    {258, u"E_PID_YOUTUBE_BTN_FORGOT_PASSWORD"},
    {259, u"E_PID_YOUTUBE_BTN_UPLOAD"},
    {260, u"E_PID_YOUTUBE_BTN_CLOSE"},
    {261, u"E_PID_YOUTUBE_BTN_SAVEAS"},
    {262, u"E_PID_YOUTUBE_TICK_PUBLIC"},
    {263, u"E_PID_YOUTUBE_LB_CATEGORY"},
    {264, u"E_PID_YOUTUBE_LB_QUALITY"},
    {265, u"E_PID_YOUTUBE_LABEL_STATUS"},
    {266, u"E_PID_RULER_SHOWBEATMARKS"},
    {267, u"E_PID_RULER_LOOPSTART"},
    {268, u"E_PID_RULER_LOOPSTOP"},
    {269, u"E_PID_RULER_MAXLOOPSIZE"},
    {270, u"E_PID_RULER_SETSELECTION"},
    {271, u"E_PID_RULER_REMOVELOOPREGION"},
    {272, u"E_PID_RULER_COPYMIXLOOPREGION"},
    {273, u"E_PID_CROSSFADE_AREA"},
    {274, u"E_PID_ARCHIVE_SAVE"},
    {275, u"E_PID_ARCHIVE_OPEN"},
    {276, u"E_PID_PREF_MONITOR_WEB_SITE"},
    {277, u"E_PID_PARSESTATUS_DIALOG"},
    {278, u"E_PID_PARSESTATUS_BTN_PAUSE"},
    {279, u"E_PID_PARSESTATUS_SLIDER_PRIORITY"},
    {280, u"E_PID_PARSESTATUS_LB_NUM_THREADS"},
    {281, u"E_PID_PARSESTATUS_LIST_QUEUE"},
    {282, u"E_PID_MAINTENANCE_DIALOG"},
    {283, u"E_PID_MAINTENANCE_BTN_DEF_LOC"},
    {284, u"E_PID_MAINTENANCE_BTN_CHG_LOC"},
    {285, u"E_PID_MAINTENANCE_MENUBTN_REMOVE_PARSING_INFO"},
    {286, u"E_PID_MAINTENANCE_MENUBTN_REMOVE_ALL_INFO"},
    {287, u"E_PID_SEEKBAR"},
    {288, u"E_PID_THUMBNAIL_SIZE_SLIDER"},
    {289, u"E_PID_MEDIAMGR_DIALOG"},
    {290, u"E_PID_MEDIAMGR_BTN_STOP"},
    {291, u"E_PID_MEDIAMGR_BTN_OPTIONS"},
    {292, u"E_PID_MEDIAMGR_PLAY_POS"},
    {293, u"E_PID_MEDIAMGR_PWRMETER_AUDIO"},
    {294, u"E_PID_MEDIAMGR_BTN_REFRESH"},
    {295, u"E_PID_MEDIAMGR_BTN_SLIDESHOW"},
    {296, u"E_PID_MEDIAMGR_BTN_FILECOUNT"},
    {297, u"E_PID_MEDIAMGR_BTN_BACK"},
    {298, u"E_PID_MEDIAMGR_BTN_RECENT"},
    {299, u"E_PID_MEDIAMGR_BTN_BROWSE"},
    {300, u"E_PID_MEDIAMGR_VIEW"},
    {301, u"E_PID_SLIDESHOW_DIALOG"},
    {302, u"E_PID_SLIDESHOW_BTN_STOP"},
    {303, u"E_PID_SLIDESHOW_BTN_PLAY"},
    {304, u"E_PID_SLIDESHOW_PLAY_POS"},
    {305, u"E_PID_SLIDESHOW_BTN_FILECOUNT"},
    {306, u"E_PID_SLIDESHOW_PROGRESS"},
    {307, u"E_PID_SLIDESHOW_VIEW"},
    {308, u"E_PID_SLIDESHOW_SLIDER_SEG_LEN"},
    {309, u"E_PID_SLIDESHOW_SLIDER_OVL_FACTOR"},
    {310, u"E_PID_SLIDESHOW_LB_FADE_TYPE"},
    {311, u"E_PID_SLIDESHOW_PLAY_LENGTH"},
    {312, u"E_PID_SLIDESHOW_EFF_NODE"},
    {313, u"E_PID_SLIDESHOW_EFF_NODE_CX_1"},
    {314, u"E_PID_SLIDESHOW_EFF_NODE_CX_2"},
    {315, u"E_PID_SLIDESHOW_EFF_NODE_TRANS"},
    {316, u"E_PID_SLIDESHOW_LB_PRESETS"},
    {317, u"E_PID_SLIDESHOW_LB_SAVEAS_PRESET"},
    {318, u"E_PID_SLIDESHOW_SEND_TO_MIX"},
};

// Counted in UTF-16 units and covering the whole message, explanation and quoted item together.
constexpr size_t kMaxMessage = 500;
// Only the pair counts as a line end here. A lone line feed neither ends a comment nor closes the
// identifier's line.
constexpr std::u16string_view kCrLf = u"\r\n";
constexpr std::u16string_view kOpen = u"T<";
constexpr std::u16string_view kClose = u">T";
constexpr std::u16string_view kItemTag = u"<IDENTIFIER>";

// Every "//" up to the line end goes, inside quoted text too.
std::u16string RemoveComments(std::u16string_view text)
{
    // Copies the stretches between comments. For example, "a//b", a line end and "c" come out as
    // "a", the line end and "c".
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t slash = text.find(u"//", pos);
        if (slash == std::u16string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, slash - pos));
        const size_t end = text.find(kCrLf, slash);
        // A comment on the last line has no line end after it, so the rest of the text is dropped.
        if (end == std::u16string_view::npos) break;
        // Resumes at the line end and not after it, so the pair is copied with the next stretch.
        // The item parser needs it there to find where the identifier stops.
        pos = end;
    }
    return out;
}

// The text between the first "T<" after the tag and the first ">T" after it.
bool ReadQuoted(std::u16string_view item, std::u16string_view tag, std::u16string& value)
{
    // The value is written only when the tag and both marks are found, so on false the caller's
    // string is as it was. An empty pair of marks returns true with an empty value, which lets the
    // caller tell an empty text from a missing one.
    const size_t at = item.find(tag);
    if (at == std::u16string_view::npos) return false;
    const size_t open = item.find(kOpen, at + tag.size());
    if (open == std::u16string_view::npos) return false;
    const size_t close = item.find(kClose, open + kOpen.size());
    if (close == std::u16string_view::npos) return false;
    // In "T<Play>T" the opening mark is at 0 and the closing one at 6, so the text starts at 2 and
    // has 6 - 0 - 2 = 4 characters.
    value.assign(item.substr(open + kOpen.size(), close - open - kOpen.size()));
    return true;
}

// Every quoted text after the tag, joined; false when there is none.
bool ReadBlurb(std::u16string_view item, std::u16string& value)
{
    const size_t at = item.find(u"<BLURB>");
    if (at == std::u16string_view::npos) return false;
    bool any = false;
    // 7 is the length of the "<BLURB>" tag and has to change with it.
    size_t search = at + 7;
    for (;;) {
        const size_t open = item.find(kOpen, search);
        if (open == std::u16string_view::npos) break;
        const size_t close = item.find(kClose, open + kOpen.size());
        // A last piece without its closing mark is left out, but the pieces already joined are
        // kept and still count as a blurb.
        if (close == std::u16string_view::npos) break;
        // Pieces are joined with nothing between them, so any space or line break has to stand
        // inside the marks: "T<One >T" followed by "T<two>T" gives "One two". The text is appended
        // to whatever the caller's string holds, so it should be passed in empty.
        value.append(item.substr(open + kOpen.size(), close - open - kOpen.size()));
        any = true;
        search = open + kOpen.size();
    }
    return any;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// Returns a view into the same characters, valid only as long as the text passed in. A text of
// nothing but blanks gives an empty view.
std::u16string_view Trimmed(std::u16string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Returns false in every case so that a parser can report and leave in one statement. The message
// is taken by value because the item text is appended to it.
bool Fail(std::u16string message, std::u16string_view item)
{
    message.append(u"\r\n\r\n");
    message.append(item);
    // The explanation comes first, so cutting at the limit loses the end of the item and not the
    // reason. The size test matters because resize would otherwise pad a short message with null
    // characters.
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    AppMessageBox(0, CStr(message.c_str(), int(message.size())), kMbIconWarning);
    return false;
}

// Builds a message such as "Item [E_PID_APP] has an incorrectly formatted title", with the item's
// text below it.
bool FailItem(const char16_t* what, std::u16string_view name, std::u16string_view item)
{
    std::u16string message = u"Item [";
    message.append(name);
    message.append(u"] has an incorrectly formatted ");
    message.append(what);
    return Fail(std::move(message), item);
}

CStr Slot(int32_t id, PromptSlot slot)
{
    // Ids come from callers that do not check them, so both ends are tested before the id is used
    // as an index. An id in range whose slot was never filled also gives an empty string, and
    // callers cannot tell the two cases apart.
    if (id < 0 || id >= kPromptCount) return CStr();
    const std::u16string& text = Store()[size_t(id)][slot];
    return CStr(text.c_str(), int(text.size()));
}

}  // namespace

// The whole name has to match, including case. E_PID_MEDIALIB is the start of many other names but
// matches only its own row. The search is linear and runs once for each parsed item that has an
// identifier line.
int32_t Prompts_FindIdentifier(std::u16string_view name)
{
    for (const PromptName& row : kNames)
        if (name == row.name) return row.id;
    return 0;
}

// Needed before a fresh parse because blurbs are appended to the store: parsing the same text
// twice without it would double every blurb.
void Prompts_Reset()
{
    for (PromptTexts& texts : Store())
        for (std::u16string& text : texts) text.clear();
}

bool Prompts_ParseItem(std::u16string_view item)
{
    const size_t start = item.find(u"E_PID_");
    // When the prefix is missing, end takes the same npos as start, so the single test below
    // covers both a missing identifier and an identifier with no line end after it.
    const size_t end = start == std::u16string_view::npos ? start : item.find(kCrLf, start);
    if (end == std::u16string_view::npos)
        return Fail(u"Incorrectly formatted item - Cannot locate the identifier", item);
    // Everything from the prefix to the line end counts as the name. Trimming matters after
    // comment removal: "E_PID_APP  // note" has become "E_PID_APP" with two trailing blanks, which
    // would not match the table. The result is a view into the item and is used again in the
    // failure messages.
    const std::u16string_view name = Trimmed(item.substr(start, end - start));
    const int32_t id = Prompts_FindIdentifier(name);
    // A well-formed name that the table does not know stops the parse just as a missing one does,
    // so a new prompt needs its row in the table before its item is added to the resource.
    if (!id) return Fail(u"Incorrectly formatted item - Cannot locate the identifier", item);

    PromptTexts& texts = Store()[size_t(id)];
    std::u16string tooltip, title, url, blurb;
    const bool hasTooltip = ReadQuoted(item, u"<TOOLTIP>", tooltip);
    const bool hasTitle = ReadQuoted(item, u"<TITLE>", title);
    // The result is ignored because the address is optional: an item without one leaves the slot
    // alone, and the pane then shows no tutorial line.
    ReadQuoted(item, u"<VTURL>", url);
    const bool hasBlurb = ReadBlurb(item, blurb);
    // An empty text never overwrites a stored one. If two items share an identifier, the later one
    // replaces the tooltip, title and address only where it has text of its own.
    if (!tooltip.empty()) texts[kSlotTooltip] = std::move(tooltip);
    if (!title.empty()) texts[kSlotTitle] = std::move(title);
    if (!url.empty()) texts[kSlotUrl] = std::move(url);
    // Unlike the other slots the blurb grows: two items for the same id with the blurbs "A" and
    // "B" leave "AB".
    texts[kSlotBlurb].append(blurb);

    // The checks come after the storing, so the readable parts of a rejected item stay in the
    // table. Only the first missing part is reported, in the order tooltip, title, blurb.
    if (!hasTooltip) return FailItem(u"tooltip", name, item);
    if (!hasTitle) return FailItem(u"title", name, item);
    if (!hasBlurb) return FailItem(u"blurb", name, item);
    return true;
}

bool Prompts_ParseAll(std::u16string_view raw)
{
    // Owns the stripped text for the whole loop. The view and each item taken from it point into
    // this string.
    const std::u16string text = RemoveComments(raw);
    const std::u16string_view view(text);
    // Text ahead of the first tag is skipped, and a text with no tag at all parses successfully
    // with nothing stored.
    size_t at = view.find(kItemTag);
    while (at != std::u16string_view::npos) {
        // The search starts past the current tag, otherwise it would find that same tag again and
        // never advance. With tags at 0 and 120, the first item covers 0 up to 120 and the second
        // runs from 120 to the end of the text.
        const size_t next = view.find(kItemTag, at + kItemTag.size());
        const std::u16string_view item =
            view.substr(at, next == std::u16string_view::npos ? std::u16string_view::npos : next - at);
        // One bad item ends the whole parse. Items before it remain stored and those after it are
        // not read, so the user sees at most one message box per parse.
        if (!Prompts_ParseItem(item)) return false;
        at = next;
    }
    return true;
}

bool Prompts_ParseResource(const uint8_t* bytes, size_t size)
{
    // Null or empty input counts as a text without items: it returns true and leaves the store as
    // it was.
    if (!bytes || !size) return Prompts_ParseAll(std::u16string_view());
    // Exactly the resource's bytes: it carries no terminator.
    return Prompts_ParseAll(Wide_FromAnsi(std::string_view(reinterpret_cast<const char*>(bytes), size)));
}

bool Prompts_Init()
{
    // Comes first so that a repeated call starts from empty blurbs, and so that a missing resource
    // leaves empty texts and not those of an earlier load.
    Prompts_Reset();
    const auto bytes = Res_Find(Framework_GetResModule(), kResPrompts, kPromptsResourceId);
    // The parse result is not passed on. A malformed item has already been reported in a message
    // box, and the prompts read before it stay usable, so this function returns true either way.
    if (!bytes.empty()) Prompts_ParseResource(bytes.data(), bytes.size());
    return true;
}

CStr Prompts_GetTooltip(int32_t id) { return Slot(id, kSlotTooltip); }
CStr Prompts_GetTitle(int32_t id) { return Slot(id, kSlotTitle); }
// The pane only tests this for emptiness, to decide whether the tutorial line is shown.
CStr Prompts_GetTutorialUrl(int32_t id) { return Slot(id, kSlotUrl); }
CStr Prompts_GetBlurb(int32_t id) { return Slot(id, kSlotBlurb); }

}  // namespace velmor
