/*
 * Holds one process-wide settings value, replaced as a whole under g_lock and handed out as
 * copies. Loading sets the defaults, lets the stored record replace them and goes back to the
 * defaults when that fails. The reading branch of WebSettings_Serialize does not pass the
 * certificate file to the network layer, so WebSettings_Load does it afterwards; WebSettings_Set
 * does it itself.
 */
#include "web/WebSettings.h"

#include <array>
#include <mutex>

#include "foundation/ArchiveChunk.h"
#include "foundation/FileStream.h"
#include "platform/net/NetSession.h"
#include "shell/settings/Registry.h"

namespace velmor {

namespace {

const char16_t kRecordName[] = u"Web Services";

WebSettings Defaults()
{
    WebSettings s;
    s.configServer = u"https://www.corvelund.example";
    s.serviceServer = u"https://video.service.example";
    // The registration code is given by the deployment.
    s.clientId = u"ytapi-CorvelundLimited-VelmorPC--0";
    s.atomNamespace = u"http://www.w3.org/2005/Atom";
    s.mediaNamespace = u"http://search.yahoo.com/mrss/";
    s.serviceNamespace = s.serviceServer + u"/schemas/2007";
    s.categoryScheme = s.serviceServer + u"/schemas/2007/categories.cat";
    s.developerTagScheme = s.serviceServer + u"/schemas/2007/developertags.cat";
    s.developerTag = u"XuebcwUR_EizqtuooxHjm";
    return s;
}

// Read by worker jobs while the UI thread may replace them: touched only under the lock.
std::mutex g_lock;
WebSettings g_settings = Defaults();

// The order here is the order in the stored record, for writing and reading alike, so moving or
// inserting a field would misread existing records. The pointers lead into s, which must outlive
// the array.
std::array<CStr*, 10> UploadFields(WebSettings& s)
{
    return {&s.loginUrl,         &s.uploadUrl,      &s.developerKey,   &s.clientId,
            &s.atomNamespace,    &s.mediaNamespace, &s.serviceNamespace, &s.categoryScheme,
            &s.developerTagScheme, &s.developerTag};
}

}  // namespace

void WebSettings_Load()
{
    WebSettings_Set(Defaults());
    CSerializeFunc serializer(&WebSettings_Serialize);
    if (Registry_LoadObject(kRecordName, serializer) <= 0) WebSettings_Set(Defaults());
    else Net_SetTrustedCaFile(WebSettings_Get().caFile.ToUtf8());
}

void WebSettings_Save()
{
    CSerializeFunc serializer(&WebSettings_Serialize);
    Registry_SaveObject(serializer, kRecordName);
}

WebSettings WebSettings_Get()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_settings;
}

void WebSettings_Set(const WebSettings& settings)
{
    {
        // The inner block releases the lock before the network layer is called.
        std::lock_guard<std::mutex> lock(g_lock);
        g_settings = settings;
    }
    Net_SetTrustedCaFile(settings.caFile.ToUtf8());
}

int WebSettings_Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        // Works on a copy, so the settings' lock is not held while the archive is written.
        WebSettings s = WebSettings_Get();
        archive.WriteString(s.configServer);
        archive.WriteString(s.caFile);
        archive.WriteString(s.serviceServer);
        for (CStr* field : UploadFields(s)) archive.WriteString(*field);
    } else {
        // Read into a local value that replaces the shared one only at the end: an exception on
        // the way leaves g_settings as it was.
        WebSettings s = Defaults();
        archive.ReadString(s.configServer);
        archive.ReadString(s.caFile);
        archive.ReadString(s.serviceServer);
        // A record written before the upload values were kept leaves their defaults.
        CFileStream* stream = archive.GetStream();
        // Start plus length is the end of the record; a position short of it means the ten upload
        // values follow.
        if (stream && stream->GetPosition() < chunk.GetStart() + chunk.GetLength())
            for (CStr* field : UploadFields(s)) archive.ReadString(*field);
        std::lock_guard<std::mutex> lock(g_lock);
        g_settings = s;
    }
    chunk.End();
    return 1;
}

}  // namespace velmor
