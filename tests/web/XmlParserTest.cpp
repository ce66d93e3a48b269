#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ToolRun.h"
#include "web/xml/CXmlParser.h"

using namespace velmor;

namespace {

std::string U8(const CStr& text) { return text.ToUtf8(); }

// The texts python's own XML reader finds at ElementTree paths below each document's
// root, trimmed, with each run of line breaks as one space; one run for all documents.
std::vector<std::string> PythonTexts(const ToolDir& dir, const std::vector<std::pair<std::string, std::string>>& docs)
{
    std::string args;
    for (size_t i = 0; i < docs.size(); ++i) {
        std::string name = "doc" + std::to_string(i) + ".xml";
        WriteBytes(dir / name, std::vector<uint8_t>(docs[i].first.begin(), docs[i].first.end()));
        args += " " + dir.Quoted(name) + " '" + docs[i].second + "'";
    }
    std::string script =
        "import re,sys,xml.etree.ElementTree as E\n"
        "a=sys.argv[1:]\n"
        "for f,p in zip(a[0::2],a[1::2]):\n"
        "  e=E.parse(f).getroot().find(p)\n"
        "  t=(e.text or '') if e is not None and len(e)==0 else ''\n"
        "  sys.stdout.write(re.sub(r'[\\r\\n]+',' ',t.strip())+'\\0')\n";
    WriteBytes(dir / "read.py", std::vector<uint8_t>(script.begin(), script.end()));
    std::string out = ToolOutput("python3 " + dir.Quoted("read.py") + args);
    std::vector<std::string> texts;
    for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        texts.push_back(out.substr(start, end - start));
    return texts;
}

}  // namespace

TEST(XmlParser, ConventionsAgreeWithPython)
{
    struct Case {
        const char* xml;
        const char16_t* path;      // ours, below the root's array
        const char* pythonPath;    // the same element for python, or null when not comparable
        const char* expected;
    };
    const Case cases[] = {
        // a leaf keeps its text and loses its attribute
        {"<r><a x=\"1\">t</a></r>", u"a", "a", "t"},
        // mixed content makes a container with an empty value
        {"<r><a>text<b/></a></r>", u"a", nullptr, ""},
        // a comment first: the text after it is not the value
        {"<r><a><!-- c -->t</a></r>", u"a", nullptr, ""},
        // doubled and leading separators count as one
        {"<r><a><b>v</b></a></r>", u"\\\\a\\\\b", "a/b", "v"},
        // names without regard to case, values keep theirs
        {"<r><URL>Http://X</URL></r>", u"url", "URL", "Http://X"},
        // several lines with blank lines come back on one line
        {"<r><a>\n  one\r\n\r\n\ntwo  \n</a></r>", u"a", "a", "one two"},
        {"<r><a>M\xC3\xBAsica &amp; V\xC3\xAD" "deo</a></r>", u"a", "a", "M\xC3\xBAsica & V\xC3\xAD" "deo"},
        {"<r><a><![CDATA[<x>]]></a></r>", u"a", "a", "<x>"},
    };
    ToolDir dir;
    std::vector<std::pair<std::string, std::string>> docs;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        int32_t ok = 0;
        CXmlParser parser(c.xml, ok);
        ASSERT_EQ(ok, 1) << c.xml;
        ASSERT_EQ(parser.GetCount(), 1);
        XmlNodeArray* root = parser[0].children;
        ASSERT_NE(root, nullptr);
        CStr value = CXmlParser::GetValue(root, c.path);
        EXPECT_EQ(U8(value), c.expected) << c.xml;
        if (c.pythonPath) {
            docs.emplace_back(c.xml, c.pythonPath);
            ours.push_back(U8(value));
        }
    }
    EXPECT_EQ(PythonTexts(dir, docs), ours);
}

TEST(XmlParser, TreeShapeAttributesFirst)
{
    int32_t ok = 0;
    CXmlParser parser("<?xml version=\"1.0\"?><r k=\"v\"><a x=\"1\"><b/></a><c y=\"2\">t</c></r>", ok);
    ASSERT_EQ(ok, 1);
    XmlNodeArray* root = parser[0].children;
    ASSERT_EQ(root->GetCount(), 3);
    EXPECT_EQ(U8((*root)[0].name), "k");
    EXPECT_EQ(U8((*root)[0].value), "v");
    XmlNodeArray* a = CXmlParser::FindNode(&parser, u"r\\a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetCount(), 2);
    EXPECT_EQ(U8((*a)[0].name), "x");
    EXPECT_EQ(U8((*a)[1].name), "b");
    EXPECT_EQ((*a)[1].children, nullptr);
    EXPECT_EQ(CXmlParser::FindNode(&parser, u"r\\c"), nullptr);  // a leaf
    EXPECT_EQ(CXmlParser::FindNode(&parser, u"r\\zz"), nullptr);

    CStr value;
    EXPECT_EQ(CXmlParser::GetChildValue(1, root, u"X", 1, value), 1);  // the attribute of a
    EXPECT_EQ(U8(value), "1");
    EXPECT_EQ(CXmlParser::GetChildValue(2, root, u"y", 1, value), 0);  // c is a leaf
    EXPECT_EQ(CXmlParser::GetChildValue(7, root, u"x", 1, value), 0);
    EXPECT_EQ(CXmlParser::GetChildValue(0, nullptr, u"x", 1, value), 0);

    // a missing middle component is skipped: the last one is looked up in the first's array
    int32_t ok2 = 0;
    CXmlParser second("<r><a><c>deep</c></a><c>top</c></r>", ok2);
    ASSERT_EQ(ok2, 1);
    EXPECT_EQ(U8(CXmlParser::GetValue(&second, u"r\\missing\\c")), "top");
    EXPECT_EQ(U8(CXmlParser::GetValue(&second, u"r\\a\\c")), "deep");
    EXPECT_EQ(U8(CXmlParser::GetValue(&second, u"r\\a")), "");
}

TEST(XmlParser, RefusesBadDocumentsWithAnEmptyTree)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    std::string deepClosed;
    for (int i = 0; i < 300; ++i) deepClosed += "<a>";
    for (int i = 0; i < 300; ++i) deepClosed += "</a>";
    std::string fine;
    for (int i = 0; i < kXmlMaxDepth; ++i) fine += "<a k='>' m=\"/\">";
    for (int i = 0; i < kXmlMaxDepth; ++i) fine += "</a>";

    const std::string bad[] = {"<r><a></r>", "no xml at all", "", "<!-- only a comment -->", deep, deepClosed};
    for (const std::string& text : bad) {
        int32_t ok = 1;
        CXmlParser parser(text.c_str(), ok);
        EXPECT_EQ(ok, 0) << text.substr(0, 40);
        EXPECT_EQ(parser.GetCount(), 0);
        EXPECT_EQ(U8(CXmlParser::GetValue(&parser, u"r\\a")), "");
        EXPECT_EQ(CXmlParser::FindNode(&parser, u"r"), nullptr);
    }
    int32_t ok = 1;
    CXmlParser none(nullptr, ok);
    EXPECT_EQ(ok, 0);

    CXmlParser atLimit(fine.c_str(), ok);
    EXPECT_EQ(ok, 1);
}

namespace {

// Parses the bytes from a heap block of exactly their size, as a download or a file read
// hands them over, so that AddressSanitizer sees any read past them.
int32_t ParseExact(const std::string& bytes, std::string* value = nullptr)
{
    std::unique_ptr<char[]> exact(new char[std::max<size_t>(bytes.size(), 1)]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    int32_t ok = 0;
    CXmlParser parser(std::string_view(exact.get(), bytes.size()), ok);
    if (ok && value) *value = U8(CXmlParser::GetValue(&parser, u"r\\a"));
    return ok;
}

}  // namespace

// Damaged text never reaches the XML library: it is refused, or read without a byte
// past the buffer (the library steps over as many bytes as a UTF-8 lead byte announces).
TEST(XmlParser, MalformedTextIsRefusedOrReadWithinItsBuffer)
{
    const std::string doc = "\xEF\xBB\xBF<?xml version=\"1.0\"?><r k=\"v\xC3\xA9\"><a>t\xE2\x82\xAC\xF0\x9F\x8E\xB5</a>"
                            "<b x='\xF4\x8F\xBF\xBF'/></r>";
    std::string value;
    ASSERT_EQ(ParseExact(doc, &value), 1);
    EXPECT_EQ(value, "t\xE2\x82\xAC\xF0\x9F\x8E\xB5");
    // Cut at every byte: the cuts that end inside a sequence are refused.
    for (size_t n = 0; n < doc.size(); ++n) {
        const std::string cut = doc.substr(0, n);
        const int32_t ok = ParseExact(cut);
        if ((uint8_t(doc[n]) & 0xC0) == 0x80) {
            EXPECT_EQ(ok, 0) << "cut at " << n;
        }
    }

    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    const std::string refused[] = {
        "<r><a>\xC3</a></r>",                  // a lone lead byte
        "<r><a>x</a>\xE2\x82",                  // the text ends inside a sequence
        "<r><\xF0",                             // a name that starts with a cut sequence
        "<r a='\xF0\x9F\x8E'",                  // an attribute value that ends in one
        "<r><a>\x80</a></r>",                   // a continuation byte alone
        "<r><a>\xC0\xAF</a></r>",               // overlong '/'
        "<r><a>\xE0\x80\xAF</a></r>",           // overlong '/' in three bytes
        "<r><a>\xF0\x80\x80\xAF</a></r>",       // and in four
        "<r><a>\xED\xA0\x80</a></r>",           // a surrogate (U+D800)
        "<r><a>\xED\xBF\xBF</a></r>",           // a surrogate (U+DFFF)
        "<r><a>\xF4\x90\x80\x80</a></r>",       // past U+10FFFF
        "<r><a>\xFF</a></r>",                   // never in UTF-8
        std::string("<r><a>x\0y</a></r>", 16),  // a NUL inside
        std::string("<r><a>x</a></r>\0", 16),   // a NUL at the end
        deep,
        "",
    };
    for (const std::string& text : refused) EXPECT_EQ(ParseExact(text), 0) << text.substr(0, 40);
    EXPECT_EQ(ParseExact("<r><a>" + std::string(kXmlMaxBytes, 'x') + "</a></r>"), 0) << "longer than the limit";
}
