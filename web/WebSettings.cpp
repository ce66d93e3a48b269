#include "web/WebSettings.h"

#include "foundation/ArchiveChunk.h"
#include "platform/net/NetSession.h"
#include "shell/Registry.h"

namespace velmor {

namespace {

const char16_t kRecordName[] = u"Web Services";

WebSettings Defaults()
{
    WebSettings s;
    s.configServer = u"https://www.corvelund.example";
    s.serviceServer = u"https://video.service.example";
    return s;
}

WebSettings g_settings = Defaults();

}  // namespace

void WebSettings_Load()
{
    g_settings = Defaults();
    CSerializeFunc serializer(&WebSettings_Serialize);
    if (Registry_LoadObject(kRecordName, serializer) <= 0) g_settings = Defaults();
    Net_SetTrustedCaFile(g_settings.caFile.ToUtf8());
}

void WebSettings_Save()
{
    CSerializeFunc serializer(&WebSettings_Serialize);
    Registry_SaveObject(serializer, kRecordName);
}

const WebSettings& WebSettings_Get() { return g_settings; }

void WebSettings_Set(const WebSettings& settings)
{
    g_settings = settings;
    Net_SetTrustedCaFile(g_settings.caFile.ToUtf8());
}

int WebSettings_Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteString(g_settings.configServer);
        archive.WriteString(g_settings.caFile);
        archive.WriteString(g_settings.serviceServer);
    } else {
        WebSettings s;
        archive.ReadString(s.configServer);
        archive.ReadString(s.caFile);
        archive.ReadString(s.serviceServer);
        g_settings = s;
    }
    chunk.End();
    return 1;
}

}  // namespace velmor
