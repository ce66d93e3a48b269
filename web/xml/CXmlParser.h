// The one XML reader of the program: parses a document once into a tree of names and
// values, where attributes and leaf child elements are looked up alike, names without
// regard to case, and looked-up values come back trimmed on one line.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "web/xml/XmlNode.h"

namespace velmor {

// Deepest element nesting a document may have; deeper ones are refused unparsed.
inline constexpr int32_t kXmlMaxDepth = 256;
// Largest document the reader takes; longer ones are refused unparsed.
inline constexpr size_t kXmlMaxBytes = size_t(4) << 20;

class CXmlParser : public XmlNodeArray {
public:
    // Parses the text (UTF-8, a byte-order mark allowed); ok = 1 when the tree holds the
    // root. Text that is not well-formed UTF-8, holds a NUL or is longer than
    // kXmlMaxBytes is refused.
    CXmlParser(std::string_view text, int32_t& ok);
    // The same for zero-terminated text; null is refused.
    CXmlParser(const char* text, int32_t& ok);
    ~CXmlParser();
    CXmlParser(const CXmlParser&) = delete;
    CXmlParser& operator=(const CXmlParser&) = delete;

    // The children of the node the backslash-separated path names; null when a component
    // is missing or names a leaf.
    static XmlNodeArray* FindNode(XmlNodeArray* array, const char16_t* path);
    // The value named name in the children of the node at index; 1 when found. clean trims
    // both ends and turns each run of line breaks into one space.
    static int32_t GetChildValue(int32_t index, XmlNodeArray* array, const char16_t* name, int32_t clean,
                                 CStr& value);
    // The value at the end of a backslash-separated path, cleaned; empty when absent.
    static CStr GetValue(XmlNodeArray* array, const char16_t* path);

    void FreeTree();

private:
    XmlNodeArray* NewArray();
    void ConvertNode(XmlNodeArray& array, const void* element);

    std::vector<std::unique_ptr<XmlNodeArray>> m_arrays;  // every children array of the tree
};

// Whether the document nests elements deeper than maxDepth (a quick scan of the tags).
bool Xml_IsTooDeep(const char* text, int32_t maxDepth);

}  // namespace velmor
