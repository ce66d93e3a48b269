#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/AppVersion.h"
#include "foundation/Crc.h"
#include "media/MediaTags.h"

using namespace velmor;

namespace {

std::string Utf8(const CStr& s) { return s.ToUtf8(); }

const CStr kHeader(u"**DO NOT EDIT THIS TAG** Created with VelmorPC version 3.00.100 ");

// A tag of the version with the fields after it, with a check value when asked.
CStr MakeTag(uint32_t version, const char16_t* values, bool check)
{
    CStr fields;
    fields.Format(u"%s\t%d\t%s", kHeader.GetString(), int32_t(version), values);
    if (!check) return fields;
    CStr tag;
    tag.Format(u"%s\t%d", fields.GetString(), int32_t(Crc32_String(fields)));
    return tag;
}

TEST(AnalysisTag, FormatsAndParsesBack)
{
    CMediaTags written;
    written.SetAnalysis(128.5f, 0.75);
    written.SetLeadIn(0.025);
    written.SetLength(180.5);
    const CStr tag = written.FormatAnalysisTag();
    const std::string expectedStart = "**DO NOT EDIT THIS TAG** Created with VelmorPC version " +
                                      Utf8(FormatVersion(GetAppVersion())) + " \t" + std::to_string(GetAppVersion()) +
                                      "\t128.5000\t0.750000\t0.025000\t180.500000\t";
    EXPECT_EQ(Utf8(tag).substr(0, expectedStart.size()), expectedStart);

    CMediaTags read;
    ASSERT_TRUE(read.ParseAnalysisTag(tag));
    EXPECT_TRUE(read.IsAnalysed());
    EXPECT_EQ(read.GetAnalysedTempo(), 128.5f);
    EXPECT_EQ(read.GetAnalysisValue(), 0.75);
    EXPECT_EQ(read.GetLeadIn(), 0.025);
    EXPECT_EQ(read.GetLength(), 180.5);
    EXPECT_EQ(read.GetTagVersion(), GetAppVersion());
    EXPECT_EQ(Utf8(read.GetToolName()), "VelmorPC");
    EXPECT_EQ(read.GetToolVersion(), FormatVersion(GetAppVersion()));

    // Unanalysed: -1 for the tempo and the value.
    EXPECT_NE(Utf8(CMediaTags().FormatAnalysisTag()).find("\t-1.0000\t-1.000000\t-1.000000\t-1.000000\t"),
              std::string::npos);
}

TEST(AnalysisTag, CheckValueIsTheStandardCrcOfTheUtf16Fields)
{
    CMediaTags tags;
    tags.SetAnalysis(97.25f, 0.5);
    const std::string tag = Utf8(tags.FormatAnalysisTag());
    const size_t lastTab = tag.rfind('\t');
    std::string hex;
    char byte[3];
    for (unsigned char c : tag.substr(0, lastTab)) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    const std::string command = "python3 -c \"import zlib,sys; s=bytes.fromhex('" + hex +
                                "').decode(); v=zlib.crc32(s.encode('utf-16-le')); print(v-(1<<32) if v>=1<<31 else v)\"";
    std::string answer;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[64];
        while (std::fgets(buf, sizeof buf, p)) answer += buf;
        pclose(p);
    }
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(std::stoll(answer), std::stoll(tag.substr(lastTab + 1)));
}

TEST(AnalysisTag, ParsesOnlyWhatItsVersionAndCheckValueAllow)
{
    const uint32_t app = GetAppVersion();
    ASSERT_GE(app, 0x03320047u);  // the current form: no spare field
    struct Case {
        const char* name;
        CStr text;
        bool ok;
        float tempo;
        double leadIn, length;
    } cases[] = {
        {"current", MakeTag(app, u"120.0000\t0.5\t0.1\t60.0", true), true, 120.0f, 0.1, 60.0},
        {"tempo below 30", MakeTag(app, u"29.5000\t0.5\t0.1\t60.0", true), true, -1.0f, 0.1, 60.0},
        {"lead-in below -1", MakeTag(app, u"120.0000\t0.5\t-5.0\t-7.0", true), true, 120.0f, -1.0, -1.0},
        {"3.0.100 without lead-in, length and check", MakeTag(0x03000064, u"100.0\t0.5\tspare", false), true,
         100.0f, -1.0, -1.0},
        {"wrong check value", MakeTag(app, u"120.0000\t0.5\t0.1\t60.0", false) + u"\t12345", false, 120.0f, -1.0, -1.0},
        {"missing check value", MakeTag(app, u"120.0000\t0.5\t0.1\t60.0", false), false, 120.0f, -1.0, -1.0},
        {"newer than the program", MakeTag(app + 1, u"120.0000\t0.5\t0.1\t60.0", true), false, 0.0f, -1.0, -1.0},
        {"older than 2.0.108", MakeTag(0x0200006B, u"120.0\t0.5", false), false, 0.0f, -1.0, -1.0},
        {"header alone", kHeader, false, 0.0f, -1.0, -1.0},
        {"empty version", kHeader + u"\t\t120.0", false, 0.0f, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaTags tags;
        EXPECT_EQ(tags.ParseAnalysisTag(c.text), c.ok);
        EXPECT_EQ(tags.IsAnalysed(), c.ok);
        EXPECT_EQ(tags.GetAnalysisValue(), c.ok ? 0.5 : 0.0);
        if (c.tempo != 0.0f) {
            EXPECT_EQ(tags.GetAnalysedTempo(), c.tempo);
        }
        EXPECT_EQ(tags.GetLeadIn(), c.leadIn);
        EXPECT_EQ(tags.GetLength(), c.length);
    }

    // Any changed character of the fields breaks the check value.
    CMediaTags source;
    source.SetAnalysis(120.0f, 0.5);
    source.SetLength(42.0);
    const CStr tag = source.FormatAnalysisTag();
    const int fieldsEnd = tag.ReverseFind(u'\t');
    for (int at : {0, 30, fieldsEnd / 2, fieldsEnd - 1}) {
        CStr edited = tag;
        edited.SetAt(at, char16_t(edited.GetAt(at) == u'1' ? u'2' : u'1'));
        CMediaTags tags;
        EXPECT_FALSE(tags.ParseAnalysisTag(edited)) << at;
        EXPECT_EQ(tags.GetLength(), -1.0);
    }
}

TEST(AnalysisTag, ATagInTheDescriptionIsTakenFromIt)
{
    CMediaTags source;
    source.SetAnalysis(90.0f, 0.25);
    const CStr tag = source.FormatAnalysisTag();

    CMediaTags fromDescription;
    fromDescription.SetDescription(tag);
    fromDescription.SetToolName(u"Other Encoder");
    EXPECT_TRUE(fromDescription.ParseAnalysisTag(u"not a tag"));
    EXPECT_TRUE(fromDescription.IsAnalysed());
    EXPECT_TRUE(fromDescription.GetDescription().IsEmpty());
    EXPECT_EQ(Utf8(fromDescription.GetToolName()), "Other Encoder");

    CMediaTags fromText;
    fromText.SetDescription(u"a comment");
    fromText.SetToolName(tag);
    EXPECT_TRUE(fromText.ParseAnalysisTag(tag));
    EXPECT_EQ(Utf8(fromText.GetDescription()), "a comment");
    EXPECT_EQ(Utf8(fromText.GetToolName()), "VelmorPC");

    CMediaTags neither;
    neither.SetDescription(u"a comment");
    EXPECT_FALSE(neither.ParseAnalysisTag(u"text"));
    EXPECT_EQ(Utf8(neither.GetDescription()), "a comment");
}

}  // namespace
