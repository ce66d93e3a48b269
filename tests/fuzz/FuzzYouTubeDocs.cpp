// Targets of the video service's downloaded documents: the upload limits and the category
// table, read into the program's configuration as the download reads them, then used as
// the upload dialog uses them and stored as the module stores them at its end.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "web/YouTube.h"
#include "web/YouTubeUpload.h"

namespace velmor {
namespace {

using Parser = bool (*)(CFileStream*);

// The document as the download hands it over: a stream of its bytes.
bool Parse(Parser parser, const uint8_t* data, size_t size)
{
    CFileStream stream;
    stream.InitOnBuffer(data, size);
    return parser(&stream);
}

// What was read is stored and read back as the settings record keeps it.
void StoreAndReload()
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    YouTube_SerializeConfig(out);
    try {
        CBinArchive in;
        in.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
        YouTube_SerializeConfig(in);
    } catch (const CExcptFile&) {
        std::abort();  // what the program stores it reads
    }
}

void RunLimits(const uint8_t* data, size_t size)
{
    YouTube_SetDefaultCategories();
    YouTube_SetDefaultLimits();
    try {
        if (!Parse(&ParseSpecXml, data, size)) return;
        // The limits as the upload dialog applies them to what a person typed.
        const CStr typed(u"A title, with words & marks <b>\u00e9\u4e2d</b> and more words to cut");
        YouTube_PrepareTitle(typed);
        YouTube_PrepareDescription(typed);
        YouTube_PrepareKeywords(typed);
        YouTube_GetUserAdvice();
        StoreAndReload();
    } catch (const std::bad_alloc&) {
    }
}

void LimitsSeeds(std::vector<std::string>& out)
{
    out.push_back(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YouTubeSpecs><FieldLimits>"
        "<Title><MinNumChars>1</MinNumChars><MaxNumChars>100</MaxNumChars><InvalidChars>&lt;&gt;</InvalidChars></Title>"
        "<Description><MinNumChars>1</MinNumChars><MaxNumChars>5000</MaxNumChars><InvalidChars>&lt;&gt;</InvalidChars>"
        "</Description><Keywords><MaxNumChars>500</MaxNumChars><MinNumKeywords>1</MinNumKeywords>"
        "<InvalidChars>&lt;&gt;,</InvalidChars><MinNumKeywordChars>2</MinNumKeywordChars>"
        "<MaxNumKeywordChars>30</MaxNumKeywordChars></Keywords></FieldLimits>"
        "<FileLimits><FileSize>2,000,000,000</FileSize><PlayLength>00:15:00</PlayLength></FileLimits>"
        "<Categories><Url>https://a.example/schemes/categories.cat</Url></Categories>"
        "<UserAdvice>Upload only what you made.\n\nKeep it short.</UserAdvice></YouTubeSpecs>");
    // Limits at their edges: no room at all, minimums above maximums, a length past a day.
    out.push_back(
        "<YouTubeSpecs><FieldLimits><Title><MinNumChars>9</MinNumChars><MaxNumChars>0</MaxNumChars></Title>"
        "<Description><MaxNumChars>-5</MaxNumChars></Description><Keywords><MaxNumChars>3</MaxNumChars>"
        "<MinNumKeywords>2147483647</MinNumKeywords><MaxNumKeywordChars>1</MaxNumKeywordChars></Keywords>"
        "</FieldLimits><FileLimits><FileSize>99999999999</FileSize><PlayLength>99:99:99</PlayLength></FileLimits>"
        "</YouTubeSpecs>");
}

void RunCategories(const uint8_t* data, size_t size)
{
    YouTube_SetDefaultCategories();
    YouTube_SetDefaultLimits();
    try {
        if (!Parse(&ParseCategoriesXml, data, size)) return;
        // The dialog's list: every label, each leading back to its term.
        const int32_t count = YouTube_GetCategoryCount();
        if (count <= 0) std::abort();  // a table too small gives way to the built-in one
        for (int32_t i = 0; i < count; ++i) YouTube_CategoryTerm(YouTube_GetCategoryLabel(i));
        YouTube_GetCategoryLabel(count);
        StoreAndReload();
    } catch (const std::bad_alloc&) {
    }
}

void CategoriesSeeds(std::vector<std::string>& out)
{
    std::string document =
        "<?xml version='1.0' encoding='UTF-8'?>\n<app:categories xmlns:app='http://www.w3.org/2007/app' "
        "xmlns:atom='http://www.w3.org/2005/Atom' xmlns:yt='http://gdata.example/schemas/2007' fixed='yes' "
        "scheme='http://gdata.example/schemas/2007/categories.cat'>";
    const char* const categories[][2] = {{"Film", "Film &amp; Animation"}, {"Autos", "Autos &amp; Vehicles"},
                                         {"Music", "Music"}, {"Animals", "Pets &amp; Animals"}, {"Sports", "Sports"}};
    for (const auto& [term, label] : categories)
        document += std::string("<atom:category term='") + term + "' label='" + label + "' xml:lang='en-US'>"
                    "<yt:assignable/><yt:browsable regions='US GB'/></atom:category>";
    // One that may not be chosen for an upload.
    document += "<atom:category term='Shows' label='Shows' xml:lang='en-US'><yt:deprecated/></atom:category>";
    out.push_back(document + "</app:categories>");
}

}  // namespace

const FuzzTarget kFuzzYouTubeLimitsTarget{"youtubelimits", RunLimits, LimitsSeeds};
const FuzzTarget kFuzzYouTubeCategoriesTarget{"youtubecategories", RunCategories, CategoriesSeeds};

}  // namespace velmor
