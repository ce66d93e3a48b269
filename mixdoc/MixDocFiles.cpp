/*
 * Frames a window's state in a file: program version, header text, type, one more integer, the
 * state and a CRC trailer. The writer fills a replacement file and commits it only after the last
 * byte is flushed. The reader runs the CRC check first, then takes the fields in the order they
 * were written before the window sees the archive. Failures caught on the way end in a message box
 * and a result value, except a cancelled load, which stays silent.
 */
#include "mixdoc/MixDocFiles.h"

#include <exception>
#include <mutex>

#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "platform/fs/FsReplacement.h"
#include "toolkit/Grob.h"

namespace velmor {
namespace {

// Only rows 0, 1 and 4 are filled by BuildTypes; the others stay empty, like the row for a type
// out of range.
MixDocType g_types[kMixDocTypeCount];
std::once_flag g_typesBuilt;

void BuildTypes()
{
    const CStr version = FormatVersion(GetAppVersion());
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

}  // namespace

const MixDocType& MixDoc_GetType(int type)
{
    // Built at the first request, since the header texts need the program version; threads
    // arriving meanwhile wait for the finished table.
    std::call_once(g_typesBuilt, BuildTypes);
    static const MixDocType empty;
    return type >= 0 && type < kMixDocTypeCount ? g_types[type] : empty;
}

bool MixDoc_Write(CGrob& window, const CStr& path, int type)
{
    const MixDocType& row = MixDoc_GetType(type);
    try {
        // Declared outside the inner block, so the archive and stream are gone before Commit. An
        // exception on the way skips Commit.
        CFsReplacement replacement;
        if (replacement.Begin(path.ToUtf8()) != FsStatus::Ok) throw CExcptFile(kFileOpenFailed);
        {
            CFileStream stream;
            stream.InitOnHandle(replacement.Fd());
            // Declared after the stream it points to, so it is destroyed first.
            CBinArchive archive;
            archive.Attach(CBinArchive::kStore, true, &stream);
            archive.WriteUInt(GetAppVersion());
            archive.WriteString(row.header);
            archive.WriteInt(type);
            // Fills the word that MixDoc_Read skips in files from kMixDocReservedVersion on.
            archive.WriteInt(1);
            window.Serialize(archive);
            archive.CrcTrailer();
            // Buffered bytes may fail only now, and this must show before the old file is
            // replaced.
            if (!stream.Flush()) throw CExcptFile(kFileShortWrite);
        }
        if (!replacement.Commit()) throw CExcptFile(kFileShortWrite);
        return true;
    } catch (const CExcptFile& e) {
        if (Log_IsOn()) Log_Write(1, "MixDoc_Write", __LINE__, u"File error %d", int(e.GetCode()));
    } catch (const std::bad_alloc&) {
        if (Log_IsOn()) Log_Write(1, "MixDoc_Write", __LINE__, u"Out of memory");
    }
    ShowError(u"Failed to save file %s", path);
    return false;
}

MixDocRead MixDoc_Read(CGrob& window, const CStr& path)
{
    try {
        CBinArchive archive(path, CBinArchive::kLoad);
        archive.CrcTrailer();
        const uint32_t version = archive.ReadUInt();
        const uint32_t running = GetAppVersion();
        if (version > running) {
            CStr text;
            text.Format(u"Mix \r\n\r\n %s \r\n\r\n was created with a later version (%s) of Velmor.\r\n\r\n"
                        u"This mix may contain some features not supported in your current earlier version (%s) "
                        u"of the application.",
                        static_cast<const char16_t*>(path), static_cast<const char16_t*>(FormatVersion(version)),
                        static_cast<const char16_t*>(FormatVersion(running)));
            // Asked before the window is touched, so declining leaves its state as it was. An
            // equal or older version skips the question.
            if (AppMessageBox(0, text, kMbOkCancel | kMbIconWarning) != kIdOk) return MixDocRead::Declined;
        }
        CStr header;
        archive.ReadString(header);
        archive.ReadInt();  // the type: any is accepted
        // Older files lack this word; reading it there would take the first bytes of the window's
        // state.
        if (version >= kMixDocReservedVersion) archive.ReadInt();
        if (!window.Serialize(archive)) return MixDocRead::Failed;
        return MixDocRead::Ok;
    } catch (const CExcptFile& e) {
        // Other codes fall through to the message below.
        if (e.GetCode() == kFileLoadCancelled) return MixDocRead::Cancelled;
    } catch (const std::exception&) {
        // Out of memory for a damaged length included: the file is refused like any other.
    }
    ShowError(u"Failed to read file %s", path);
    return MixDocRead::Failed;
}

}  // namespace velmor
