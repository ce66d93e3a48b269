// Targets of the web services' readers: any document through the XML reader with its
// lookups, and the stored upload configuration record.
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "web/CXmlParser.h"
#include "web/YouTube.h"

namespace velmor {
namespace {

void Walk(XmlNodeArray* array, int depth)
{
    if (!array || depth > kXmlMaxDepth + 2) return;
    CStr value;
    for (int32_t i = 0; i < array->GetCount(); ++i) {
        CXmlParser::GetChildValue(i, array, (*array)[i].name, 1, value);
        Walk((*array)[i].children, depth + 1);
    }
}

void RunXml(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    int32_t ok = 0;
    CXmlParser parser(text.c_str(), ok);
    if (!ok) return;
    Walk(&parser, 0);
    CXmlParser::GetValue(&parser, u"YouTubeSpecs\\FieldLimits\\Title\\MaxNumChars");
    CXmlParser::FindNode(&parser, u"app:categories");
}

void XmlSeeds(std::vector<std::string>& out)
{
    out.push_back("<?xml version=\"1.0\"?><YouTubeSpecs><FieldLimits><Title><MaxNumChars>100</MaxNumChars>"
                  "<InvalidChars>&lt;&gt;</InvalidChars></Title></FieldLimits><UserAdvice>a\n\nb</UserAdvice>"
                  "</YouTubeSpecs>");
    out.push_back("<app:categories xmlns:app='x' fixed='yes'><atom:category term='Autos' label='Cars'>"
                  "<yt:assignable/></atom:category><!-- c --><a><![CDATA[<x>]]></a></app:categories>");
}

// The record's bytes as the module reads them at start; what loads is stored again.
void RunYouTubeConfig(const uint8_t* data, size_t size)
{
    YouTube_SetDefaultCategories();
    YouTube_SetDefaultLimits();
    try {
        CBinArchive in;
        in.OpenMemoryRead(data, size);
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
    out.emplace_back(reinterpret_cast<const char*>(archive.GetBuffer()), size_t(archive.GetLength()));
}

}  // namespace

const FuzzTarget kFuzzXmlTarget{"xml", RunXml, XmlSeeds};
const FuzzTarget kFuzzYouTubeConfigTarget{"youtubeconfig", RunYouTubeConfig, YouTubeConfigSeeds};

}  // namespace velmor
