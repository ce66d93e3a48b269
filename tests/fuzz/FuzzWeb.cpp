// Targets of the web services' readers: any document through the XML reader with its
// lookups, the stored upload configuration record, and the video service's login and
// upload replies with the field preparation over the same text.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "web/YouTube.h"
#include "web/YouTubeUpload.h"
#include "web/xml/CXmlParser.h"
#include "web/xml/WebAlertsFile.h"

namespace velmor {
namespace {

// Recurses through the tree, looking each node up again by its own name among its siblings, so
// duplicate names are looked up too. The values found are dropped: only the reads themselves are
// exercised.
void Walk(XmlNodeArray* array, int depth)
{
    // A null child array ends a branch. The depth check bounds the recursion even if the parser
    // let a tree grow past its own limit.
    if (!array || depth > kXmlMaxDepth + 2) return;
    CStr value;
    for (int32_t i = 0; i < array->GetCount(); ++i) {
        CXmlParser::GetChildValue(i, array, (*array)[i].name, 1, value);
        Walk((*array)[i].children, depth + 1);
    }
}

void RunXml(const uint8_t* data, size_t size)
{
    int32_t ok = 0;
    // The input has no terminating zero, so its length goes along in the view. The parser object
    // is itself the root array, which is why its address is passed to the walk and the lookups
    // below.
    CXmlParser parser(std::string_view(reinterpret_cast<const char*>(data), size), ok);
    if (!ok) return;
    Walk(&parser, 0);
    CXmlParser::GetValue(&parser, u"YouTubeSpecs\\FieldLimits\\Title\\MaxNumChars");
    CXmlParser::FindNode(&parser, u"app:categories");
}

void XmlSeeds(std::vector<std::string>& out)
{
    // Holds the whole path that RunXml looks up, while the next seed has the app:categories node,
    // so both lookups start with a document that can satisfy them.
    out.push_back("<?xml version=\"1.0\"?><YouTubeSpecs><FieldLimits><Title><MaxNumChars>100</MaxNumChars>"
                  "<InvalidChars>&lt;&gt;</InvalidChars></Title></FieldLimits><UserAdvice>a\n\nb</UserAdvice>"
                  "</YouTubeSpecs>");
    out.push_back("<app:categories xmlns:app='x' fixed='yes'><atom:category term='Autos' label='Cars'>"
                  "<yt:assignable/></atom:category><!-- c --><a><![CDATA[<x>]]></a></app:categories>");
}

// The record's bytes as the module reads them at start; what loads is stored again.
void RunYouTubeConfig(const uint8_t* data, size_t size)
{
    // The configuration is shared by the whole module, so it is reset first; otherwise a result
    // would depend on what an earlier input had loaded.
    YouTube_SetDefaultCategories();
    YouTube_SetDefaultLimits();
    try {
        CBinArchive in;
        in.OpenMemoryRead(data, size);
        // The same function loads or stores depending on how the archive was opened. A refused
        // record ends the run here, and any other exception type leaves the target uncaught.
        YouTube_SerializeConfig(in);
    } catch (const CExcptFile&) {
        return;
    } catch (const std::bad_alloc&) {
        return;
    }
    CBinArchive out;
    out.OpenMemoryWrite(0);
    YouTube_SerializeConfig(out);
}

void YouTubeConfigSeeds(std::vector<std::string>& out)
{
    YouTube_SetDefaultCategories();
    YouTube_SetDefaultLimits();
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    YouTube_SerializeConfig(archive);
    // Built from pointer and length, since a binary record may contain zero bytes.
    out.emplace_back(reinterpret_cast<const char*>(archive.GetBuffer()), size_t(archive.GetLength()));
}

// Prepared text must stand in an XML element as it is: no markup, every "&" an escape.
void CheckXmlText(const CStr& text)
{
    static const char16_t* const kEscapes[] = {u"&amp;", u"&lt;", u"&gt;", u"&apos;", u"&quot;"};
    for (int i = 0; i < text.GetLength(); ++i) {
        char16_t c = text.GetAt(i);
        if (c == u'<' || c == u'>' || c == u'"' || c == u'\'' || (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'))
            std::abort();
        if (c != u'&') continue;
        bool escape = false;
        // Only a match at position 0 counts, meaning the escape starts at this very "&". In
        // "a&b&amp;" the first "&" finds "&amp;" at 2, so the text is refused. Numeric references
        // such as "&#38;" are refused as well.
        for (const char16_t* e : kEscapes) escape = escape || text.Mid(i).Find(e) == 0;
        if (!escape) std::abort();
    }
}

void RunUploadReply(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Conversion stops at the first zero byte, so anything after it in the input goes unseen by
    // the checks below.
    CStr text(bytes.c_str());
    CStr token = YouTube_ParseAuthReply(text);
    for (int i = 0; i < token.GetLength(); ++i)
        if (token.GetAt(i) < 0x20 || token.GetAt(i) == 0x7F) std::abort();
    CStr error;
    YouTube_ParseUploadReply(text, error);

    // The preparation depends on the shared limits, so they are put back to the defaults first.
    YouTube_SetDefaultLimits();
    CheckXmlText(YouTube_PrepareTitle(text));
    CheckXmlText(YouTube_PrepareDescription(text));
    CheckXmlText(YouTube_PrepareKeywords(text));
}

void UploadReplySeeds(std::vector<std::string>& out)
{
    out.push_back("SID=abc\nLSID=def\nAuth=token-123\n");
    out.push_back("Auth=AB\nCD\n");
    out.push_back("<entry><app:control><yt:state name='rejected' reasonCode='duplicate'>Dup</yt:state></app:control>"
                  "</entry>");
    out.push_back("<yt:state name='processing'/> rock, a, jazz&blues ,rock &amp;&");
}

// The alerts file as the poller reads it, for a program of 4.2 on the public channel.
void RunAlerts(const uint8_t* data, size_t size)
{
    WebAlertsFile file;
    if (!WebAlerts_ParseFile(std::span(data, size), 0x04020000u, CStr(u"PUBLIC"), file)) return;
    if (file.alerts.size() > size_t(kWebAlertsMaxNodes) || file.versions.size() > size_t(kWebAlertsMaxNodes)) std::abort();
    for (const WebVersionRecord& record : file.versions)
        if (record.signature.size() != kWebVersionSignatureBytes) std::abort();
}

void AlertsSeeds(std::vector<std::string>& out)
{
    // The signature is 88 base64 characters: 21 full groups of 3 bytes and a last one of 1, giving
    // 64 bytes. The date names a day that does not exist, and the second alert has its URL as an
    // attribute instead of an element.
    out.push_back("<?xml version=\"1.0\"?><VelmorPCUserAlerts><Alert><URL>https://a.example/n</URL>"
                  "<Date>31/02/2010</Date><Targets>[4.2] [3.1]</Targets><XTargets></XTargets></Alert>"
                  "<Alert URL='javascript:x'/><LatestVersion><Reactors>BETA, public</Reactors><URL></URL>"
                  "<Version>[4.3.10]</Version><Description>d</Description><Signature>" +
                  std::string(84, 'A') + "AA==</Signature></LatestVersion></VelmorPCUserAlerts>");
}

}  // namespace

const FuzzTarget kFuzzAlertsTarget{"alerts", RunAlerts, AlertsSeeds};
const FuzzTarget kFuzzXmlTarget{"xml", RunXml, XmlSeeds};
const FuzzTarget kFuzzYouTubeConfigTarget{"youtubeconfig", RunYouTubeConfig, YouTubeConfigSeeds};
const FuzzTarget kFuzzUploadReplyTarget{"uploadreply", RunUploadReply, UploadReplySeeds};

}  // namespace velmor
