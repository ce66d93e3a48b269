/*
 * Keeps the upload limits and the category list and refreshes them from downloaded XML.
 * YouTube_Init loads the web settings first, because the default category address is built from
 * them, then sets defaults and lets the stored record replace them. CheckDownloadCfgFiles starts a
 * download when the last attempt is too old, and the worker job hands each document to
 * ParseSpecXml or ParseCategoriesXml. Those and the readers share the values under g_lock, and
 * YouTube_Kill stores them for the next start.
 */
#include "web/YouTube.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis/MediaFile.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "foundation/TimeValues.h"
#include "media/FileTypes.h"
#include "shell/settings/Registry.h"
#include "web/xml/CXmlParser.h"
#include "web/WebCategories.h"
#include "web/WebSettings.h"
#include "web/CYouTubeDownloadConfigFiles.h"

namespace velmor {

namespace {

const char16_t kRecordName[] = u"YouTube Config Properties";
const char16_t kDefaultAdvice[] =
    u"Your video is limited to 15 minutes or 2 GB. Important: Do not upload any TV shows, music videos, music "
    u"concerts, or commercials without permission unless they consist entirely of content you created yourself. "
    u"By clicking \"Upload\", you are representing that this video does not violate YouTube's Terms of Use and "
    u"that you own all copyrights in this video or have authorization to upload it.";

struct Category {
    CStr term;
    CStr label;
};

// Guards g_config and g_categories. A thread may take it again while holding it, as
// ParseCategoriesXml does through YouTube_SetDefaultCategories, so it has to remain re-entrant.
CCritSection g_lock;
YouTubeConfig g_config;
std::vector<Category> g_categories;
// Time of the last attempt on the SysTimer_GetSeconds clock; negative until the first one after
// YouTube_Init.
double g_lastDownload = -1.0;
bool g_testMode = false;

// The decimal number at the start of text (leading blanks and a sign allowed), held to
// the 32-bit range; 0 when there is none.
int32_t ParseInt32(const CStr& text)
{
    const char16_t* p = text.GetString();
    while (*p == u' ' || *p == u'\t') ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    int64_t value = 0;
    // Stops at the first character that is not a digit, so "12:30" gives 12; the play length
    // parsing relies on this.
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (*p - u'0');
        // Held at 2147483648 after each digit, so the 64-bit value cannot overflow however long
        // the text is. That is one above INT32_MAX on purpose: "-2147483648" comes out exactly,
        // while the same digits without a sign become 2147483647.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) return int32_t(-value);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

CStr DefaultCategoriesUrl()
{
    return CStr::ConcatStrSz(WebSettings_Get().serviceServer, u"/schemas/2007/categories.cat");
}

// The stream's bytes as one zero-terminated text.
std::string ReadAll(CFileStream& stream)
{
    std::string text;
    int64_t length = stream.GetLength();
    // Rewinding makes the read independent of where the download left the stream; an empty stream
    // gives an empty text.
    if (length <= 0 || !stream.Rewind()) return text;
    // One byte past the reader's limit is enough for it to refuse the document.
    length = std::min<int64_t>(length, int64_t(kXmlMaxBytes) + 1);
    text.resize(size_t(length));
    // Cuts the text to the bytes really read, so a short read leaves no trailing zeros for the
    // parser.
    text.resize(stream.Read(text.data(), text.size()));
    return text;
}

CStr FormatThousands(int64_t value)
{
    CStr text;
    text.Format(u"%lld", static_cast<long long>(value));
    text.InsertThousandsSeparators();
    return text;
}

}  // namespace

void YouTube_SetTestMode(bool on) { g_testMode = on; }
bool YouTube_IsTestMode() { return g_testMode; }

// Lets a caller hold the lock over several calls, such as the count and then the labels, so that a
// download cannot replace the list in between. It must not be held across CheckDownloadCfgFiles,
// whose worker needs it to store what it parsed.
CCritSection& YouTube_ConfigLock() { return g_lock; }

void YouTube_SetDefaultCategories()
{
    CCritLock lock(g_lock);
    g_categories.clear();
    for (const WebCategory& c : kWebCategories) g_categories.push_back({CStr(c.term), CStr(c.label)});
}

void YouTube_SetDefaultLimits()
{
    CCritLock lock(g_lock);
    // Starts from a fresh value, so limits not named below return to the initial values of
    // YouTubeConfig.
    g_config = YouTubeConfig();
    g_config.titleInvalidChars = u"<>";
    g_config.descInvalidChars = u"<>";
    g_config.keywordsInvalidChars = u"<>\"";
    // This takes the settings' lock while g_lock is held. The settings code never takes g_lock;
    // keeping it so rules out a deadlock between the two.
    g_config.categoriesUrl = DefaultCategoriesUrl();
    g_config.userAdvice = kDefaultAdvice;
}

int YouTube_SerializeConfig(CBinArchive& archive)
{
    CCritLock lock(g_lock);
    CArchiveChunk chunk(archive);
    YouTubeConfig& c = g_config;
    if (archive.IsStoring()) {
        // The sequence of writes is the record's layout and must match the reading branch field by
        // field. The keyword length maximum comes before its minimum, unlike the title and
        // description pairs.
        archive.WriteInt64(0);
        archive.WriteInt(c.titleMinChars);
        archive.WriteInt(c.titleMaxChars);
        archive.WriteString(c.titleInvalidChars);
        archive.WriteInt(c.descMinChars);
        archive.WriteInt(c.descMaxChars);
        archive.WriteString(c.descInvalidChars);
        archive.WriteInt(c.keywordsMaxChars);
        archive.WriteInt(c.keywordMaxChars);
        archive.WriteInt(c.keywordMinChars);
        archive.WriteInt(c.minKeywords);
        archive.WriteString(c.keywordsInvalidChars);
        archive.WriteInt64(c.fileSizeLimit);
        archive.WriteDouble(c.playLengthLimit);
        archive.WriteString(c.categoriesUrl);
        archive.WriteString(c.userAdvice);
        archive.WriteInt(int32_t(g_categories.size()));
        for (const Category& category : g_categories) {
            archive.WriteString(category.term);
            archive.WriteString(category.label);
        }
    } else {
        archive.ReadInt64();
        // Values go straight into the shared configuration, so a read that breaks off leaves a mix
        // of old and new. YouTube_Init therefore sets all defaults again when the load reports
        // failure.
        c.titleMinChars = archive.ReadInt();
        c.titleMaxChars = archive.ReadInt();
        archive.ReadString(c.titleInvalidChars);
        c.descMinChars = archive.ReadInt();
        c.descMaxChars = archive.ReadInt();
        archive.ReadString(c.descInvalidChars);
        c.keywordsMaxChars = archive.ReadInt();
        c.keywordMaxChars = archive.ReadInt();
        c.keywordMinChars = archive.ReadInt();
        c.minKeywords = archive.ReadInt();
        archive.ReadString(c.keywordsInvalidChars);
        c.fileSizeLimit = archive.ReadInt64();
        c.playLengthLimit = archive.ReadDouble();
        archive.ReadString(c.categoriesUrl);
        archive.ReadString(c.userAdvice);
        int32_t count = archive.ReadInt();
        // Each pair takes at least two bytes: a count beyond what is left is damage.
        CFileStream* stream = archive.GetStream();
        int64_t left = stream ? stream->GetLength() - stream->GetPosition() : 0;
        // With 10 bytes left, 5 pairs are accepted and 6 refused. Without a stream, only a count
        // of zero passes. The throw comes before the list is cleared, so the categories in place
        // survive it.
        if (count < 0 || int64_t(count) * 2 > left) throw CExcptFile(7);
        g_categories.clear();
        for (int32_t i = 0; i < count; ++i) {
            Category category;
            archive.ReadString(category.term);
            archive.ReadString(category.label);
            g_categories.push_back(category);
        }
    }
    chunk.End();
    return 1;
}

int YouTube_Init()
{
    WebSettings_Load();
    YouTube_SetDefaultCategories();
    YouTube_SetDefaultLimits();
    CSerializeFunc serializer(&YouTube_SerializeConfig);
    if (Registry_LoadObject(kRecordName, serializer) <= 0) {
        // A partly read record leaves nothing of itself behind.
        YouTube_SetDefaultCategories();
        YouTube_SetDefaultLimits();
    }
    // Makes the first CheckDownloadCfgFiles download even when a stored record was loaded.
    g_lastDownload = -1.0;
    return 1;
}

int YouTube_Kill()
{
    CSerializeFunc serializer(&YouTube_SerializeConfig);
    // Saved before the list is cleared; the other way round the record would hold no categories.
    Registry_SaveObject(serializer, kRecordName);
    CCritLock lock(g_lock);
    g_categories.clear();
    return 1;
}

YouTubeConfig YouTube_GetConfig()
{
    CCritLock lock(g_lock);
    return g_config;
}

double YouTube_GetLastDownloadTime() { return g_lastDownload; }

int32_t YouTube_GetCategoryCount()
{
    CCritLock lock(g_lock);
    return int32_t(g_categories.size());
}

// An index out of range is moved to the nearest end: with 15 categories, -1 gives the first label
// and 20 the last. An empty list gives an empty text.
CStr YouTube_GetCategoryLabel(int32_t index)
{
    CCritLock lock(g_lock);
    if (g_categories.empty()) return CStr();
    if (index < 0) index = 0;
    if (index >= int32_t(g_categories.size())) index = int32_t(g_categories.size()) - 1;
    return g_categories[size_t(index)].label;
}

// Compares the whole label and returns the term of the first match. A label shown before a
// download replaced the list may no longer be found and then gives an empty text.
CStr YouTube_CategoryTerm(const CStr& label)
{
    CCritLock lock(g_lock);
    for (const Category& c : g_categories)
        if (c.label == label) return c.term;
    return CStr();
}

CStr YouTube_GetUserAdvice()
{
    CCritLock lock(g_lock);
    return g_config.userAdvice;
}

bool ParseSpecXml(CFileStream* stream)
{
    if (!stream) {
        Log_Write(1, "ParseSpecXml", __LINE__, u"NULL file pointer");
        return false;
    }
    std::string text = ReadAll(*stream);
    int32_t ok = 0;
    CXmlParser parser(text, ok);
    if (!ok) {
        Log_Write(1, "ParseSpecXml", __LINE__, u"Parsing module returned failure");
        return false;
    }
    auto value = [&parser](const char16_t* path) { return CXmlParser::GetValue(&parser, path); };
    // Text that does not begin with a number becomes 0; the earlier limit is not kept.
    auto number = [&value](const char16_t* path) { return ParseInt32(value(path)); };

    // Taken only once the document has parsed, so a broken one leaves the earlier limits in force
    // and readers do not wait for the parser. Held to the end, it keeps them from seeing
    // half-replaced limits.
    CCritLock lock(g_lock);
    YouTubeConfig& c = g_config;
    c.titleMinChars = number(u"YouTubeSpecs\\FieldLimits\\Title\\MinNumChars");
    c.titleMaxChars = number(u"YouTubeSpecs\\FieldLimits\\Title\\MaxNumChars");
    c.titleInvalidChars = value(u"YouTubeSpecs\\FieldLimits\\Title\\InvalidChars");
    c.descMinChars = number(u"YouTubeSpecs\\FieldLimits\\Description\\MinNumChars");
    c.descMaxChars = number(u"YouTubeSpecs\\FieldLimits\\Description\\MaxNumChars");
    c.descInvalidChars = value(u"YouTubeSpecs\\FieldLimits\\Description\\InvalidChars");
    c.keywordsMaxChars = number(u"YouTubeSpecs\\FieldLimits\\Keywords\\MaxNumChars");
    c.minKeywords = number(u"YouTubeSpecs\\FieldLimits\\Keywords\\MinNumKeywords");
    c.keywordsInvalidChars = value(u"YouTubeSpecs\\FieldLimits\\Keywords\\InvalidChars");
    c.keywordMinChars = number(u"YouTubeSpecs\\FieldLimits\\Keywords\\MinNumKeywordChars");
    c.keywordMaxChars = number(u"YouTubeSpecs\\FieldLimits\\Keywords\\MaxNumKeywordChars");

    CStr size = value(u"YouTubeSpecs\\FileLimits\\FileSize");
    // ParseInt32 would stop at the first comma and read "2,147,483,648" as 2. Without commas the
    // number is read whole and then held to 2147483647.
    size.Remove(u',');
    c.fileSizeLimit = ParseInt32(size);

    CStr length = value(u"YouTubeSpecs\\FileLimits\\PlayLength");
    // Expects hh:mm:ss, with colons at positions 2 and 5. Any other form leaves the earlier play
    // length in place, unlike the fields above.
    if (length.GetLength() >= 8 && length.GetAt(2) == u':' && length.GetAt(5) == u':') {
        auto part = [&length](int start, int32_t cap) {
            // The piece runs to the end of the text, and ParseInt32 stops at the next colon.
            int32_t v = ParseInt32(length.Mid(start));
            return v < 0 ? 0 : (v > cap ? cap : v);
        };
        // "01:30:15" gives 3600 + 1800 + 15 = 5415 seconds. Parts above their cap are cut:
        // "99:75:00" counts as 24 hours and 59 minutes, 89940 seconds.
        c.playLengthLimit = double(part(0, 24)) * 3600.0 + double(part(3, 59)) * 60.0 + double(part(6, 59));
    }
    c.categoriesUrl = value(u"YouTubeSpecs\\Categories\\Url");
    c.userAdvice = value(u"YouTubeSpecs\\UserAdvice");

    // The grouped size and the formatted time are only built when logging is on.
    if (Log_IsOn()) {
        CStr sizeText = FormatThousands(c.fileSizeLimit);
        CStr lengthText = Time_FormatHMS(c.playLengthLimit);
        Log_Write(1, "ParseSpecXml", __LINE__,
                  u"YouTube upload limits have been updated as follows: \r\n\t Title        input field : "
                  u"MinNumChars = %d, MaxNumChars = %d, InvalidChars = %s \r\n\t Description  input field : "
                  u"MinNumChars = %d, MaxNumChars = %d, InvalidChars = %s \r\n\t Keywords     input field : "
                  u"MaxNumChars = %d, MinNumKeywords = %d, InvalidChars = %s, MinNumKeyWordChars = %d, "
                  u"MaxNumKeyWordChars = %d \r\n\r\n\t Max file size   = %s bytes \r\n\t Max play length = %s "
                  u"\r\n\r\n\t Categories xml file Url = %s \r\n\r\n\t User advice = %s",
                  c.titleMinChars, c.titleMaxChars, c.titleInvalidChars.GetString(), c.descMinChars,
                  c.descMaxChars, c.descInvalidChars.GetString(), c.keywordsMaxChars, c.minKeywords,
                  c.keywordsInvalidChars.GetString(), c.keywordMinChars, c.keywordMaxChars, sizeText.GetString(),
                  lengthText.GetString(), c.categoriesUrl.GetString(), c.userAdvice.GetString());
    }
    return true;
}

bool ParseCategoriesXml(CFileStream* stream)
{
    if (!stream) {
        Log_Write(1, "ParseCategoriesXml", __LINE__, u"NULL file pointer");
        return false;
    }
    std::string text = ReadAll(*stream);
    int32_t ok = 0;
    CXmlParser parser(text, ok);
    if (!ok) {
        Log_Write(1, "ParseCategoriesXml", __LINE__, u"Parsing module returned failure");
        return false;
    }
    XmlNodeArray* root = CXmlParser::FindNode(&parser, u"app:categories");
    if (!root) {
        Log_Write(1, "ParseCategoriesXml", __LINE__, u"Cannot find 'app:categories' root");
        return false;
    }
    bool anyElement = false;
    for (const XmlNode& node : *root) anyElement = anyElement || node.children != nullptr;
    // Refused before the lock is taken and the list cleared, so a document without categories
    // leaves the current ones untouched.
    if (!anyElement) {
        Log_Write(1, "ParseCategoriesXml", __LINE__, u"Zero categories found in new file");
        return false;
    }
    CCritLock lock(g_lock);
    g_categories.clear();
    CStr mark;
    for (int32_t i = 0; i < root->GetCount(); ++i) {
        // Only the presence of this child counts; the text placed in mark is not looked at.
        if (!CXmlParser::GetChildValue(i, root, u"yt:assignable", 0, mark)) continue;
        Category category;
        // An entry needs both values: the label is what the user picks, and YouTube_CategoryTerm
        // turns it back into the term. An entry lacking either is left out.
        if (CXmlParser::GetChildValue(i, root, u"term", 1, category.term) &&
            CXmlParser::GetChildValue(i, root, u"label", 1, category.label))
            g_categories.push_back(category);
    }
    // Two usable entries or fewer bring back the built-in list, three are kept. The document still
    // counts as parsed. The lock is already held here and is taken again inside the call.
    if (g_categories.size() <= 2) {
        Log_Write(1, "ParseCategoriesXml", __LINE__,
                  u"Resorting to default categories as the parse op resulted in only %d items",
                  int32_t(g_categories.size()));
        YouTube_SetDefaultCategories();
    }
    return true;
}

void CheckDownloadCfgFiles()
{
    double interval = g_testMode ? 60.0 : 3600.0;
    // Read before the download, so the interval runs from its start: after a wait of 20 seconds,
    // 3580 of the 3600 remain.
    double now = SysTimer_GetSeconds();
    if (g_lastDownload < 0.0) {
        Log_Write(1, "CheckDownloadCfgFiles", __LINE__, u"Initial download required");
    } else if (now - g_lastDownload > interval) {
        Log_Write(1, "CheckDownloadCfgFiles", __LINE__, u"New download required");
    } else {
        return;
    }
    // The result is not needed: whatever could not be fetched keeps its earlier value.
    YouTubeDownload_RunAndWait(kYouTubeWaitSeconds);
    // Set after a failure too, so a server that does not answer is tried again only after the
    // interval and not on each call.
    g_lastDownload = now;
}

CStr YouTube_FormatPlayLength()
{
    // Must come before the lock is taken. The worker stores its results under g_lock, so waiting
    // for it with the lock held would stall it until the time limit.
    CheckDownloadCfgFiles();
    CCritLock lock(g_lock);
    CStr text = Time_FormatHMS(g_config.playLengthLimit);
    text += u" ( hh:mm:ss )";
    return text;
}

CStr YouTube_FormatFileSize()
{
    // Before the lock, for the same reason as in YouTube_FormatPlayLength.
    CheckDownloadCfgFiles();
    CCritLock lock(g_lock);
    CStr text = FormatThousands(g_config.fileSizeLimit);
    text += u" bytes";
    return text;
}

bool YouTube_CheckFileLimits(const CStr& path, CStr& message, bool skipDownload)
{
    // With skipDownload the file is measured against the limits at hand, and the call does not
    // wait or handle window messages. Otherwise the download again has to precede the lock.
    if (!skipDownload) CheckDownloadCfgFiles();
    CCritLock lock(g_lock);
    // Emptied first, so that false with an empty message means the path is not a video type or no
    // media was found, while a broken limit fills in its reason.
    message.Empty();
    CMediaFileType type;
    if (type.FromPath(path) < 0 || !type.HasVideo()) return false;
    // The object is given back through Release, not delete, on each way out; unique_ptr does not
    // call its deleter for a null pointer.
    std::unique_ptr<CMediaFile, void (*)(CMediaFile*)> media(CMediaFile::Lookup(path),
                                                              [](CMediaFile* m) { m->Release(); });
    if (!media) return false;
    if (media->GetSignature().size == 0 || int64_t(media->GetFileSize()) >= g_config.fileSizeLimit) {
        message = u"File is too big";
        return false;
    }
    // A play length equal to the limit is allowed, whereas a file size equal to its limit is
    // refused above. With a limit of 900 seconds, 900.0 passes and 900.1 does not.
    if (media->GetEffectiveDuration() > g_config.playLengthLimit) {
        message = u"Play length is too long";
        return false;
    }
    return true;
}

}  // namespace velmor
