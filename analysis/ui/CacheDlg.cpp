/*
 * Builds the two cache windows and carries out what their buttons ask for. A click is turned from
 * a button pointer into an item id and dispatched from there. A removal asks for an age, lists the
 * old files and stale records, has the open documents closed if they use any of them, deletes, and
 * then reloads. Moving the folder keeps the same order: close, change, reload. Both operations
 * first make sure that no render or upload runs, and both reach the open documents only through
 * the connected CacheHost callbacks.
 */
#include "analysis/ui/CacheDlg.h"

#include <algorithm>

#include "analysis/CacheMaint.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/MediaSig.h"
#include "analysis/ParseEntry.h"
#include "analysis/SapStore.h"
#include "analysis/ui/CacheHost.h"
#include "analysis/ui/Maintenance.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/CommonDialogs.h"
#include "foundation/PathText.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/GuiMgr.h"
#include "toolkit/CursorHolder.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobHost.h"
#include "platform/window/Window.h"

namespace velmor {
namespace {

constexpr int32_t kCacheDlgIcon = 1;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;

constexpr const char16_t* kExplanation =
    u"The application creates temporary files as part of its normal operation. Over time these files may consume a "
    u"significant amount of hard disc space. Some or all of these files may be deleted here. The application will "
    u"automatically generate them again when necessary.";

// A row's index is also the button's index in m_buttons. OnCreate, GetButton and OnButtonClick all
// rely on that, so the rows and the five slots must stay in step.
struct ButtonRow {
    int32_t id;
    const char16_t* text;
    int32_t prompt;
};
constexpr ButtonRow kButtons[5] = {
    {CCacheDlg::kDefaultId, u"  Use Default location", 283},
    {CCacheDlg::kChangeId, u"  Change location...", 284},
    {CCacheDlg::kRemoveParsingId, u"  Remove parsing information", 285},
    {CCacheDlg::kRemoveAllId, u"  Remove all information", 286},
    {CCacheDlg::kCloseId, u"Close", 282},
};

// The dialog's cache folder and the default one; folders compare exactly (file names
// are case-sensitive here).
bool IsDefaultLocation() { return AppOpts_GetCacheFolder().Equals(AppOpts_GetDefaultCacheFolder()) != 0; }

// A cache file belongs to the media whose base name its title is, alone or followed by
// a working frame size ("<base>_640_480").
bool TitleBelongsTo(const CStr& title, const CStr& base)
{
    // An empty base would be a prefix of every title and claim every cache file, so it matches
    // nothing.
    if (base.IsEmpty() || title.GetLength() < base.GetLength() || title.Left(base.GetLength()).NotEqual(base))
        return false;
    // Base "ab12" takes "ab12" and "ab12_640_480" but not "ab123", where the next character is a
    // digit. The length test comes first, so GetAt is reached only when the title has a character
    // after the base.
    return title.GetLength() == base.GetLength() || title.GetAt(base.GetLength()) == u'_';
}

// Places an object at its template item's rectangle; it grows with the window's width.
void PlaceItem(CGrob& root, int32_t templateId, CGrob* object, int32_t id)
{
    const int32_t row = DlgRes_FindTemplate(templateId);
    root.AnchorChild(object, DlgRes_GetItemRect(row, id), DlgRes_GetTreeSize(row), CPointV(), 0, 0, 100, 0, 0);
}

}  // namespace

CCacheDlg::CCacheDlg(WindowId owner) : CWndBase(owner, kCacheDlgTemplate, CPointV(0, 0), 0, kCacheDlgIcon) {}

CCacheDlg::~CCacheDlg() = default;

CGrobButton* CCacheDlg::GetButton(int32_t id) const
{
    // Null for an id outside the table, and also before OnCreate has filled the slots, so users of
    // the result have to test it.
    for (int i = 0; i < 5; ++i)
        if (kButtons[i].id == id) return m_buttons[i].get();
    return nullptr;
}

void CCacheDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const auto place = [&](CGrob* object, int32_t id) { PlaceItem(root, kCacheDlgTemplate, object, id); };
    m_text = std::make_unique<CGrobLabel>(&root);
    m_location = std::make_unique<CGrobLabel>(&root);
    m_divider = std::make_unique<CGrobDivider>(&root, kDividerHorizontal, kDividerDark, kDividerLight);
    place(m_text.get(), kTextId);
    place(m_divider.get(), kDividerId);
    place(m_location.get(), kLocationId);
    m_text->RemoveFrame();
    m_text->SetWordBreak();
    m_text->SetText(CStr(kExplanation));
    m_location->RemoveFrame();
    m_location->SetWordBreak();
    // UpdateLocationText puts a tab before the folder and another before the free space on the
    // second line; this stop lines the two up.
    m_location->SetTabs(8);
    for (int i = 0; i < 5; ++i) {
        m_buttons[i] = std::make_unique<CGrobButton>(&root, this);
        place(m_buttons[i].get(), kButtons[i].id);
        m_buttons[i]->SetText(CStr(kButtons[i].text));
        // Close gets no prompt of its own; the number in its row, 282, is the one given to the
        // root and the text below.
        if (kButtons[i].id != kCloseId) m_buttons[i]->SetPromptId(kButtons[i].prompt);
    }
    root.SetPromptId(282);
    m_text->SetPromptId(282);
    root.SetPlacement(root.GetRect());
    // Comes last because it writes to the location label and enables or disables the default
    // button; run before they exist, it would skip both.
    UpdateLocationText();
}

bool CCacheDlg::CanModify()
{
    const CacheHost& host = CacheHost_Get();
    // An unset callback counts as "not running". The test is needed because calling an empty
    // std::function throws.
    if (host.isRendering && host.isRendering()) {
        AppMessageBox(GetWindow(), CStr(u"Cache cannot be modified while a mix is rendering."), kMbIconWarning);
        return false;
    }
    if (host.isUploading && host.isUploading()) {
        AppMessageBox(GetWindow(), CStr(u"Cache cannot be modified while a YouTube upload is in progress."),
                      kMbIconWarning);
        return false;
    }
    return true;
}

void CCacheDlg::UpdateLocationText()
{
    const CStr& folder = AppOpts_GetCacheFolder();
    const bool custom = !IsDefaultLocation();
    CStr space;
    // Decimal gigabytes, not powers of 1024: 123456789012 is shown as 123.46.
    space.Format(u"%0.2f GB available", double(DriveMon_GetFreeSpace(folder)) * 1e-9);
    m_locationText = CStr(u"Using: \t") + (custom ? folder : CStr(u"Default Location")) + u"\r\n" + u"\t" + space;
    // The text is stored whether or not the label exists, so GetLocationText also answers without
    // a window. The default button is enabled only while a custom folder is in use.
    if (m_location) m_location->SetText(m_locationText);
    if (CGrobButton* button = GetButton(kDefaultId)) button->Enable(custom);
}

bool CCacheDlg::ApplyLocation(const CStr& folder)
{
    if (!CanModify()) return false;
    // Choosing the folder already in use counts as success, without closing or reloading anything.
    if (folder.Equals(AppOpts_GetCacheFolder())) return true;
    const CacheHost& host = CacheHost_Get();
    // The documents have to be closed before the folder changes, since they are read back on
    // whatever folder is then set. A missing callback counts as a declined prompt.
    if (!host.closeForReload ||
        !host.closeForReload(CStr(u"To apply the new cache location all open mixes must now be reloaded.")))
        return false;
    // A refused folder does not end the method here: the documents are already closed, so the
    // reload below must still run, and it brings them back on the old folder.
    if (!AppOpts_SetCacheFolder(folder)) {
        CStr text;
        text.Format(u"The folder \"%s\" cannot be used for the cache: it no longer exists. The cache stays where it was.",
                    folder.GetString());
        AppMessageBox(GetWindow(), text, kMbIconWarning);
    }
    if (host.reload) host.reload();
    UpdateLocationText();
    return true;
}

void CCacheDlg::Purge(int32_t hours, bool all, bool configuration)
{
    PurgeWith(hours, all, configuration, Mount_List());
}

void CCacheDlg::PurgeWith(int32_t hours, bool all, bool configuration, const std::vector<MountEntry>& mounts)
{
    if (!CanModify()) return;
    const CStr folder = AppOpts_GetCacheFolder();
    // The question is asked only for a shared location, because the test before it short-circuits.
    // Anything but Yes leaves before a file is listed or deleted.
    if (CacheMaint_IsSharedLocation(folder, mounts) &&
        AppMessageBox(GetWindow(),
                      CStr(u"The current media cache location is shared and may be used by other computers or users. "
                           u"\r\n\r\nAre you sure you want to continue?"),
                      kMbYesNo | kMbIconWarning) != kIdYes)
        return;

    std::vector<CStr> kinds;
    // Files and stale signatures are gathered once, before anything is closed or deleted, so the
    // in-use test and the deletion work on the same lists.
    CacheMaint_ListKinds(kinds);
    std::vector<CacheFileEntry> files;
    CacheMaint_CollectOldFiles(folder, hours, kinds, files);
    std::vector<MediaSig> stale;
    Sap_ListStale(hours, stale);

    // Files of open media may be held by their parse jobs: the mixes close first.
    const CacheHost& host = CacheHost_Get();
    std::vector<CStr> open;
    if (host.listOpenMedia) host.listOpenMedia(open);
    bool inUse = false;
    for (const CStr& path : open) {
        const MediaSig sig = FileSig_Get(path);
        // Without a valid signature a media file cannot be matched to a cache file or record, so
        // it is passed over.
        if (!sig.IsValid()) continue;
        if (std::find(stale.begin(), stale.end(), sig) != stale.end()) inUse = true;
        // A medium is in use if its signature is stale or if a listed file carries its name. One
        // hit is enough, as the prompt closes all open documents and not just the one concerned.
        const CStr base = SigToFileName(sig);
        for (const CacheFileEntry& file : files)
            if (TitleBelongsTo(Path_GetFileTitle(file.path), base)) inUse = true;
        if (inUse) break;
    }
    if (inUse) {
        // Nothing has been deleted up to here, so declining leaves the cache as it was.
        if (!host.closeForReload ||
            !host.closeForReload(CStr(u"Some temporary files are currently in use so all open mixes must be closed "
                                      u"before the operation may proceed.")))
            return;
    } else {
        // Needed only when the documents stay open; on the other path closeForReload has already
        // stopped the parsing.
        ParseRegistry_PurgeExpired(true, 0.0);
    }

    CacheMaint_DeleteListed(files);
    // The types add up: 2 and 1 go in every purge, 3 only with all, 0 only with all and
    // configuration together. Configuration without all changes nothing.
    std::vector<int32_t> types = {2, 1};
    if (all) types.push_back(3);
    if (all && configuration) types.push_back(0);
    Sap_ClearTypes(types, stale);
    if (all) FileSig_PruneByAge(hours);
    if (all && configuration) MediaInfoCache_Discard();
    // Reaching this line with inUse set means that closeForReload was accepted, so each reload
    // answers exactly one close.
    if (inUse && host.reload) host.reload();
}

// Converts the button's two corners to screen coordinates so that the menu can open at its lower
// left. Without a button the rectangle is a default one; without a window the coordinates stay
// unconverted.
int32_t CCacheDlg::ChooseAge(CGrobButton* button)
{
    CRectV rect = button ? button->GetRect() : CRectV();
    WinPoint topLeft{rect.left, rect.top};
    WinPoint bottomRight{rect.right, rect.bottom};
    if (GetWindow()) {
        Win_ClientToScreen(GetWindow(), topLeft);
        Win_ClientToScreen(GetWindow(), bottomRight);
    }
    return CacheMaint_ChooseAge(CRectV(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y), GetWindow(),
                                CStr(u"Not used for..."), CStr(u"Delete all"));
}

void CCacheDlg::OnButton(int32_t id)
{
    switch (id) {
    case kCloseId: Close(1); break;
    case kRemoveParsingId: {
        // Zero is a real choice, "Delete all"; only a negative value means that no age was picked.
        const int32_t hours = ChooseAge(GetButton(id));
        if (hours < 0) break;
        CCursorHolder cursor;
        WaitCursor_Begin(cursor);
        Purge(hours, false, false);
        Cursor_Restore(cursor);
        UpdateLocationText();
        break;
    }
    case kRemoveAllId: {
        const int32_t hours = ChooseAge(GetButton(id));
        if (hours < 0) break;
        const int answer = AppMessageBox(
            GetWindow(),
            CStr(u"Configuration information pertaining to each media file may also be removed. An example of this is "
                 u"the bpm of an audio file or the orientation of an image file. \r\n\r\nPress \"YES\" to also delete "
                 u"this information or \"NO\" to leave as is."),
            kMbYesNoCancel | kMbIconWarning);
        // Cancel gives up the whole removal. Yes and No both go on and differ only in the
        // configuration flag.
        if (answer == kIdCancel) break;
        Purge(hours, true, answer == kIdYes);
        UpdateLocationText();
        break;
    }
    case kChangeId: {
        CStr chosen;
        if (BrowseForFolder(AppOpts_GetCacheFolder(), GetWindow(),
                            CStr(u"Specify a new location for the cache repository"), chosen, true))
            ApplyLocation(chosen);
        break;
    }
    case kDefaultId: ApplyLocation(AppOpts_GetDefaultCacheFolder()); break;
    default: break;
    }
}

void CCacheDlg::OnButtonClick(CGrobButton* button)
{
    // A null pointer is turned away first, since it would equal a slot not yet filled. A button
    // found in no slot gives 0, which OnButton ignores.
    if (button) OnButton([&] {
            for (int i = 0; i < 5; ++i)
                if (m_buttons[i].get() == button) return kButtons[i].id;
            return 0;
        }());
}

// ---- the missing-repository window ----

CCacheMissingDlg::CCacheMissingDlg(const CStr& text, int32_t kind)
    : CWndBase(Post_GetMainWindow(), kCacheMissingTemplate, CPointV(0, 0), 0, kCacheDlgIcon), m_message(text),
      m_kind(kind)
{
}

CCacheMissingDlg::~CCacheMissingDlg() = default;

void CCacheMissingDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const auto place = [&](CGrob* object, int32_t id) { PlaceItem(root, kCacheMissingTemplate, object, id); };
    m_icon = std::make_unique<CGrobLabel>(&root);
    m_text = std::make_unique<CGrobLabel>(&root);
    m_ok = std::make_unique<CGrobButton>(&root, this);
    place(m_icon.get(), kIconId);
    place(m_text.get(), kTextId);
    place(m_ok.get(), kOkId);
    m_icon->RemoveFrame();
    // The kind is itself the icon id, so it needs no translation here.
    m_icon->SetIcon(m_kind);
    m_text->RemoveFrame();
    m_text->SetWordBreak();
    m_text->SetText(m_message);
    m_ok->SetText(CStr(u"Ok"));
    root.SetPlacement(root.GetRect());
    SetCaption("VelmorPC");
    // A kind that is neither error nor information gets the warning sound.
    Win_MessageBeep(m_kind == kCacheMissingError ? kMbIconError
                    : m_kind == kCacheMissingInformation ? kMbIconInformation
                                                         : kMbIconWarning);
}

void CCacheMissingDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_ok.get()) Close(1);
}

}  // namespace velmor
