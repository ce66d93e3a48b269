/*
 * Turns a UTF-8 document into a tree of node arrays and answers lookups in it by path or by index.
 * The constructor guards the text, scans its nesting, lets TinyXML parse it and copies the result,
 * so the TinyXML document is gone once the constructor ends. The parser object itself is the top
 * array and holds just the root node, so a path given with the parser starts with the root's name.
 * The lookups are static and take an array of the tree; pointers into the tree last only as long
 * as the parser keeps it.
 */
#include "web/xml/CXmlParser.h"

#include <tinyxml.h>

#include <cstring>

#include "foundation/Log.h"
#include "web/xml/XmlGuard.h"

namespace velmor {

namespace {

const char16_t kPathSeparators[] = u"\\";

// The first match wins, so a later node of the same name is not reached through here. The pointer
// leads into the array's own storage.
XmlNode* FindByName(XmlNodeArray* array, const CStr& name)
{
    for (XmlNode& node : *array)
        if (node.name.CompareNoCase(name) == 0) return &node;
    return nullptr;
}

void Clean(CStr& value)
{
    // The trims come first, or a line break at either end would be left behind as a space.
    value.TrimRight();
    value.TrimLeft();
    value.CollapseLineBreaks();
}

// Skips from p to just past the terminator; the end of the text when it is missing.
const char* SkipPast(const char* p, const char* terminator)
{
    const char* end = std::strstr(p, terminator);
    return end ? end + std::strlen(terminator) : p + std::strlen(p);
}

}  // namespace

bool Xml_IsTooDeep(const char* text, int32_t maxDepth)
{
    int32_t depth = 0;
    const char* p = text;
    while ((p = std::strchr(p, '<')) != nullptr) {
        if (std::strncmp(p, "<!--", 4) == 0) {
            p = SkipPast(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p = SkipPast(p + 9, "]]>");
        } else if (p[1] == '?') {
            p = SkipPast(p + 2, "?>");
        } else if (p[1] == '!') {
            p = SkipPast(p + 2, ">");
        } else if (p[1] == '/') {
            // A stray end tag must not take the depth below zero, or it would make room for deeper
            // nesting later.
            if (depth > 0) --depth;
            p = SkipPast(p + 2, ">");
        } else {
            // A start tag: quoted attribute values may hold '>' and '/'.
            ++p;
            char quote = 0;
            // Keeps the final unquoted character that is not a blank, which tells an empty element
            // from a start tag. For a tag a with x="1/" it ends as '=', so the slash inside the
            // value does not make the element look closed.
            char last = 0;
            for (; *p; ++p) {
                if (quote) {
                    if (*p == quote) quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '>') {
                    break;
                } else if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
                    last = *p;
                }
            }
            // Only a tag that stays open adds a level: with a limit of 256, the 257th open element
            // ends the scan with true, while an empty element in that place passes.
            if (last != '/' && ++depth > maxDepth) return true;
            if (*p) ++p;
        }
    }
    return false;
}

CXmlParser::CXmlParser(const char* text, int32_t& ok) : CXmlParser(text ? std::string_view(text) : std::string_view(), ok)
{
    // By now the delegated constructor has run on an empty view, set ok to 0 and logged the
    // refusal; this adds the cause.
    if (!text) Log_Write(1, "CXmlParser::CXmlParser", __LINE__, u"NULL pointer");
}

CXmlParser::CXmlParser(std::string_view bytes, int32_t& ok)
{
    // Set first, so that each early return below reports failure and leaves the tree empty.
    ok = 0;
    auto refuse = [](const char16_t* why) {
        Log_Write(1, "CXmlParser::CXmlParser", __LINE__, u"Raw file may be corrupt");
        Log_Write(1, "CXmlParser::CXmlParser", __LINE__,
                  u"Xml parser returned an error id of %d, Error description is %s", -1, why);
    };
    if (bytes.empty()) {
        refuse(u"Empty document");
        return;
    }
    std::string padded;
    if (!Xml_GuardText(bytes, kXmlMaxBytes, padded)) {
        refuse(bytes.size() > kXmlMaxBytes ? u"Document too long" : u"Not well-formed UTF-8 text");
        return;
    }
    // Points into padded, which therefore has to stay unchanged until the parse is over.
    const char* text = padded.c_str();
    // TinyXML and the conversion recurse once per level: a deep document would exhaust
    // the stack, so it is refused as malformed before either sees it.
    if (Xml_IsTooDeep(text, kXmlMaxDepth)) {
        refuse(u"Elements nested too deeply");
        return;
    }
    TiXmlDocument doc;
    doc.Parse(text, nullptr, TIXML_ENCODING_UNKNOWN);
    if (doc.Error()) {
        CStr desc(doc.ErrorDesc());
        Log_Write(1, "CXmlParser::CXmlParser", __LINE__, u"Raw file may be corrupt");
        Log_Write(1, "CXmlParser::CXmlParser", __LINE__,
                  u"Xml parser returned an error id of %d, Error description is %s", doc.ErrorId(),
                  desc.GetString());
        return;
    }
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root) {
        Log_Write(1, "CXmlParser::CXmlParser", __LINE__, u"Empty file!! - No root element");
        return;
    }
    XmlNode node;
    // The array is made before the append because the append copies the node: both copies then
    // share one children pointer, and ConvertNode fills the array behind it.
    node.children = NewArray();
    node.name = CStr(root->Value());
    XmlNodeArray_Append(*this, node);
    ConvertNode(*node.children, root);
    ok = 1;
}

CXmlParser::~CXmlParser() { FreeTree(); }

void CXmlParser::FreeTree()
{
    // The top array goes first, so that its node does not keep a pointer to a freed array.
    // Pointers obtained from FindNode are dead after this.
    XmlNodeArray_Clear(*this);
    m_arrays.clear();
}

XmlNodeArray* CXmlParser::NewArray()
{
    // Each array is allocated separately, so it stays in place when m_arrays grows during the
    // recursion and the references ConvertNode holds remain valid.
    m_arrays.push_back(std::make_unique<XmlNodeArray>());
    return m_arrays.back().get();
}

// source must be a TiXmlElement, since the cast checks nothing. Attributes are stored before child
// elements, so where both bear the same name FindByName returns the attribute.
void CXmlParser::ConvertNode(XmlNodeArray& array, const void* source)
{
    const auto* element = static_cast<const TiXmlElement*>(source);
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        XmlNode node;
        node.name = CStr(a->Name());
        node.value = CStr(a->Value());
        XmlNodeArray_Append(array, node);
    }
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        const TiXmlElement* childElement = child->ToElement();
        if (!childElement) continue;
        XmlNode node;
        node.name = CStr(childElement->Value());
        // One child element is enough to make a container, whose own text is left out. Without
        // any, the element becomes a leaf with a value, and its attributes are not stored.
        if (childElement->FirstChildElement()) {
            node.children = NewArray();
            XmlNodeArray_Append(array, node);
            ConvertNode(*node.children, childElement);
        } else {
            // Only the first child node can supply the value, so a leaf that opens with a comment
            // reads empty.
            const TiXmlNode* first = childElement->FirstChild();
            const TiXmlText* text = first ? first->ToText() : nullptr;
            if (text) node.value = CStr(text->Value());
            XmlNodeArray_Append(array, node);
        }
    }
}

XmlNodeArray* CXmlParser::FindNode(XmlNodeArray* array, const char16_t* path)
{
    CStr text(path ? path : u"");
    int position = 0;
    XmlNodeArray* current = array;
    for (;;) {
        if (!current) return nullptr;
        CStr component = text.Tokenize(kPathSeparators, position);
        // The end of the path shows one call after its last component, when current has already
        // moved to that node's children. A leaf has null there, so the check above returns null
        // for it; an empty path gives back the array itself.
        if (position < 0) return current;
        XmlNode* node = FindByName(current, component);
        if (!node) return nullptr;
        current = node->children;
    }
}

// Looks one level below the node at index, not at the node itself. A child that is present but
// empty, or is a container, still returns 1 with an empty value, so a caller that needs text must
// test both.
int32_t CXmlParser::GetChildValue(int32_t index, XmlNodeArray* array, const char16_t* name, int32_t clean,
                                  CStr& value)
{
    value.Empty();
    if (!array || index < 0 || index >= array->GetCount()) return 0;
    int32_t found = 0;
    XmlNodeArray* children = (*array)[index].children;
    if (children) {
        if (XmlNode* node = FindByName(children, CStr(name ? name : u""))) {
            value = node->value;
            found = 1;
        }
    }
    if (clean) Clean(value);
    return found;
}

CStr CXmlParser::GetValue(XmlNodeArray* array, const char16_t* path)
{
    CStr value;
    CStr text(path ? path : u"");
    int position = 0;
    XmlNodeArray* current = array;
    for (;;) {
        CStr component = text.Tokenize(kPathSeparators, position);
        if (position < 0) break;
        if (!current) {
            value.Empty();
            break;
        }
        XmlNode* node = FindByName(current, component);
        if (!node) continue;
        if (node->children) current = node->children;
        else value = node->value;
    }
    Clean(value);
    return value;
}

}  // namespace velmor
