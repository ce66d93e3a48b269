/*
 * Turns the state of document windows into mix files and archives and reads them back. Both forms
 * open with the same head: program version, header text, type and a reserved word. A mix file then
 * holds one window's state, while an archive holds a count and, for each entry, a title, a kind
 * and, for mixes, the state with its media. The readers have the CRC trailer checked before they
 * take the first field, ask the user about a newer version, and then let the window read itself
 * from the same stream. File errors and Cancel travel as exceptions and become results and message
 * boxes here.
 */
#include "mixdoc/files/MixDocFiles.h"

#include <exception>
#include <mutex>

#include "foundation/AppVersion.h"
#include "foundation/ArchiveReplace.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "foundation/PathText.h"
#include "mixdoc/MediaPacker.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/Grob.h"

namespace velmor {
namespace {

MixDocType g_types[kMixDocTypeCount];
// Guards the filling of g_types in MixDoc_GetType, so concurrent first callers see a complete
// table; the rows are not changed after that.
std::once_flag g_typesBuilt;

void BuildTypes()
{
    const CStr version = FormatVersion(GetAppVersion());
    // Row 0 serves the general Open command: it has no header text, and OpenMixFile takes a kind
    // of 0 as a request to judge by the extension. Rows not assigned here keep empty strings.
    g_types[0] = {u"*", u"Velmor Mix (*.vmq)|*.vmq|All Files (*.*)|*.*||", CStr(), u"Open", u"Save"};
    g_types[kMixDocTypeMix] = {u"vmq", u"Velmor Mix (*.vmq)|*.vmq|All Files (*.*)|*.*||",
                               CStr(u"Mixer Configuration data file created with Velmor ") + version, u"Open a mix",
                               u"Save mix"};
    g_types[kMixDocTypeArchive] = {u"vmqa", u"Velmor Archive (*.vmqa)|*.vmqa|All Files (*.*)|*.*||",
                                   CStr(u"Archive file created with Velmor ") + version, u"Open an archive",
                                   u"Save archive"};
}

void ShowError(const char16_t* format, const CStr& path)
{
    CStr text;
    text.Format(format, static_cast<const char16_t*>(path));
    AppMessageBox(0, text, kMbOk | kMbIconError);
}

// The newer-version question of a file ("Mix" and "mix", "Archive" and "archive");
// true when the user goes on.
bool AcceptNewer(const char16_t* what, const char16_t* kind, const CStr& path, uint32_t version)
{
    // Versions compare as plain numbers; a file of the running version or an older one passes
    // without a question.
    const uint32_t running = GetAppVersion();
    if (version <= running) return true;
    CStr text;
    text.Format(u"%s \r\n\r\n %s \r\n\r\n was created with a later version (%s) of Velmor.\r\n\r\n"
                u"This %s may contain some features not supported in your current earlier version (%s) "
                u"of the application.",
                what, static_cast<const char16_t*>(path), static_cast<const char16_t*>(FormatVersion(version)),
                kind, static_cast<const char16_t*>(FormatVersion(running)));
    return AppMessageBox(0, text, kMbOkCancel | kMbIconWarning) == kIdOk;
}

// The head both files share: version, the row's header text, the type, the reserved word.
void WriteHead(CBinArchive& archive, int type)
{
    // The order is a contract with MixDoc_Read and MixArchive_Read, which take the same four
    // values in turn. The last one is read only from files whose version reaches the reserved-word
    // limit, so a change here needs a new version limit there.
    archive.WriteUInt(GetAppVersion());
    archive.WriteString(MixDoc_GetType(type).header);
    archive.WriteInt(type);
    archive.WriteInt(1);
}

}  // namespace

const MixDocType& MixDoc_GetType(int type)
{
    std::call_once(g_typesBuilt, BuildTypes);
    // Lives as long as the program, so the reference returned for a type such as -1 or 6 stays
    // valid.
    static const MixDocType empty;
    return type >= 0 && type < kMixDocTypeCount ? g_types[type] : empty;
}

bool MixDoc_Write(CGrob& window, const CStr& path, int type)
{
    try {
        BinArchive_WriteReplacing(path, [&](CBinArchive& archive) {
            WriteHead(archive, type);
            window.Serialize(archive);
        });
        return true;
    } catch (const CExcptFile& e) {
        if (Log_IsOn()) Log_Write(1, "MixDoc_Write", __LINE__, u"File error %d", int(e.GetCode()));
    } catch (const std::bad_alloc&) {
        if (Log_IsOn()) Log_Write(1, "MixDoc_Write", __LINE__, u"Out of memory");
    }
    // Reached only from the handlers above, since success returns inside the try block; both kinds
    // of failure share one message.
    ShowError(u"Failed to save file %s", path);
    return false;
}

MixDocRead MixDoc_Read(CGrob& window, const CStr& path)
{
    try {
        CBinArchive archive(path, CBinArchive::kLoad);
        // Has to come before the first read: a damaged file must be refused before its fields
        // steer the reading or touch the window.
        archive.CrcTrailer();
        const uint32_t version = archive.ReadUInt();
        if (!AcceptNewer(u"Mix", u"mix", path, version)) return MixDocRead::Declined;
        CStr header;
        archive.ReadString(header);
        archive.ReadInt();  // the type: any is accepted
        // Older files go straight from the type to the state. With version 0x030000AF a read here
        // would swallow the first bytes of the state and shift the rest.
        if (version >= kMixDocReservedVersion) archive.ReadInt();
        if (!window.Serialize(archive)) return MixDocRead::Failed;
        return MixDocRead::Ok;
    } catch (const CExcptFile& e) {
        // The user stopped the load, so no error box follows; the caller gets a result of its own
        // for this.
        if (e.GetCode() == kFileLoadCancelled) return MixDocRead::Cancelled;
    } catch (const std::exception&) {
        // Out of memory for a damaged length included: the file is refused like any other.
    } catch (const CException&) {
    }
    ShowError(u"Failed to read file %s", path);
    return MixDocRead::Failed;
}

bool MixArchive_Write(const CStr& path, const std::vector<MixArchiveEntry>& entries, WindowId owner)
{
    if (entries.empty()) return false;
    try {
        BinArchive_WriteReplacing(path, [&](CBinArchive& archive) {
            WriteHead(archive, kMixDocTypeArchive);
            // Counts web pages as well as mixes, because the reader walks through both.
            archive.WriteInt(int32_t(entries.size()));
            CMediaPacker packer(owner, CStr());
            for (const MixArchiveEntry& entry : entries) {
                archive.WriteString(entry.title);
                archive.WriteInt(entry.kind);
                // Other kinds consist of title and kind alone; MixArchive_Read skips them on the
                // same test, which keeps the two in step.
                if (entry.kind != kMixDocTypeMix) continue;
                // Throwing abandons the replacement, so an archive that lacks one of its mixes
                // does not take the place of the previous file.
                if (!entry.window) throw CExcptFile(kFileShortWrite);
                entry.window->SerializeState(archive, &packer);
            }
        });
        return true;
    } catch (const CExcptFile& e) {
        // Cancel reaches this point as an exception too, so the unfinished archive is dropped in
        // the same way as after an error, but without a message.
        if (e.GetCode() == kFilePackCancelled) return false;
        if (Log_IsOn()) Log_Write(1, "MixArchive_Write", __LINE__, u"File error %d", int(e.GetCode()));
    } catch (const std::exception&) {
        if (Log_IsOn()) Log_Write(1, "MixArchive_Write", __LINE__, u"Out of memory");
    } catch (const CException&) {
        if (Log_IsOn()) Log_Write(1, "MixArchive_Write", __LINE__, u"Failed");
    }
    AppMessageBox(0, u"The archiving operation did not complete successfully", kMbOk | kMbIconError);
    return false;
}

bool MixArchive_Read(const CStr& path, const CStr& mediaFolder, const MixArchiveWindowMaker& maker, WindowId owner)
{
    try {
        CBinArchive archive(path, CBinArchive::kLoad);
        {
            // The dialog lives only in this block, so it is gone before the newer-version question
            // appears. Without a dialog the check runs all the same.
            std::unique_ptr<CPackProgressDlg> validating = MediaPacker_MakeDialog(owner);
            if (validating) {
                validating->SetTitle(u"Validating Archive...");
                validating->SetText(u"This may take a few minutes.");
            }
            archive.CrcTrailer();
        }
        const uint32_t version = archive.ReadUInt();
        if (!AcceptNewer(u"Archive", u"archive", path, version)) return false;
        CStr header;
        archive.ReadString(header);
        archive.ReadInt();  // the type: any is accepted
        if (version >= kMixArchiveReservedVersion) archive.ReadInt();
        CMediaPacker packer(owner, mediaFolder);
        // Tested against the file's length before the loop: at five bytes or more per entry, a
        // file of 1000 bytes can hold no more than 200.
        const int32_t count = archive.ReadInt();
        // Every entry takes at least its title's length and its kind.
        if (count < 0 || count > archive.GetLength() / 5) throw CExcptFile(kFileShortRead);
        for (int32_t i = 0; i < count; ++i) {
            CStr title;
            archive.ReadString(title);
            const int32_t kind = archive.ReadInt();
            if (kind != kMixDocTypeMix) continue;
            CTimelineWnd* window = maker(title);
            if (!window) throw CExcptFile(kFileOpenFailed);
            // The state has to be in before the next two calls: marking and resetting afterwards
            // makes the loaded mix count as unchanged and its history begin with the loaded
            // content.
            window->SerializeState(archive, &packer);
            window->MarkSaved();
            window->ResetUndo();
        }
        return true;
    } catch (const CExcptFile& e) {
        if (e.GetCode() == kFilePackCancelled) return false;
        if (Log_IsOn()) Log_Write(1, "MixArchive_Read", __LINE__, u"File error %d", int(e.GetCode()));
    } catch (const std::exception&) {
        // Out of memory for a damaged length included: the file is refused like any other.
    } catch (const CException&) {
    }
    ShowError(u"Failed to open archive %s", path);
    return false;
}

// A stored title of "C:\Mixes\Set" and a tab caption of "Mix 3" give "( Archive Set ) Mix 3".
CStr MixArchive_EntryCaption(const CStr& storedTitle, const CStr& tabCaption)
{
    // Archives written on other systems store their paths with backslashes.
    CStr stored = storedTitle;
    stored.ReplaceChar(u'\\', u'/');
    CStr caption;
    caption.Format(u"( Archive %s ) %s", static_cast<const char16_t*>(Path_GetFileTitle(stored)),
                   static_cast<const char16_t*>(tabCaption));
    return caption;
}

}  // namespace velmor
