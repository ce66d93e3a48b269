/*
 * Fills the modal About box once its window exists: OnCreate sends the program icon to one control
 * and, to the other, the single string that BuildText joins from the program version, fixed
 * paragraphs and the DirectX version found.
 */
#include "shell/appstart/AboutDlg.h"

#include "foundation/AppVersion.h"
#include "foundation/Framework.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinMessages.h"
#include "shell/appstart/SplashWnd.h"
#include "shell/skin/SkinGraphics.h"

namespace velmor {
namespace {

constexpr int32_t kProgramIcon = 1;
constexpr int32_t kRightMargin = 10;

constexpr const char16_t* kRights =
    u"This program is protected by copyright law and international treaties. Unauthorized reproduction or "
    u"distribution of this program, or any portion of it, may result in civil and criminal penalties.";
constexpr const char16_t* kCredits =
    u"VelmorPC is built with Qt, FFmpeg, PortAudio, libcurl, OpenSSL, libsodium, zlib, libtiff, libjpeg-turbo, "
    u"FLAC, Ogg Vorbis, Rubber Band, TinyXML and Fontconfig, each used under its own licence. Thanks to their "
    u"authors.";

}  // namespace

CAboutDlg::CAboutDlg(WindowId owner) : CWndCore(owner, 0, kTemplateId, CPointV(0, 0), 0, 0) {}

CStr CAboutDlg::BuildText()
{
    CStr version;
    version.Format(u"VelmorPC version  %s\r\n", FormatVersion(GetAppVersion()).GetString());
    CStr directX;
    const int level = GetDirectXVersion();
    // The version holds the major number above the low byte and the minor number in it: 0x900
    // prints 9.0 and 0x801 prints 8.1.
    if (level >= 0x800) directX.Format(u"DirectX Version %d.%d or later detected.", level >> 8, level & 0xFF);
    else directX = u"DirectX Version less than 8.0 detected!";
    return version + kLegalNotice + u"\r\n\r\n" + kRights + u"\r\n\r\n" + kCredits + u"\r\n\r\n" + directX;
}

void CAboutDlg::OnCreate()
{
    const WindowId window = GetWindow();
    if (DrawIcon* icon = GIDX_LoadIcon(kProgramIcon, CPointV(32, 32)))
        Win_SendMessage(Win_GetDlgItem(window, kIconId), kStmSetIcon, reinterpret_cast<uintptr_t>(icon), 0);
    const WindowId text = Win_GetDlgItem(window, kTextId);
    // The low word is the left margin and the high word the right one, so 0 and 10 are sent as
    // 0xA0000.
    Win_SendMessage(text, kEmSetMargins, kEcLeftMargin | kEcRightMargin, intptr_t(0 | (kRightMargin << 16)));
    // Kept in a local so that the buffer lives until the control has handled the message.
    const CStr body = BuildText();
    Win_SendMessage(text, kMsgSetText, 0, reinterpret_cast<intptr_t>(body.GetString()));
}

}  // namespace velmor
