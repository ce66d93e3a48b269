// One node of the XML reader's tree and the array that holds a node's attributes and
// child elements: a leaf has a value, a container has children and an empty value.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "foundation/Str.h"

namespace velmor {

class XmlNodeArray;

struct XmlNode {
    XmlNodeArray* children = nullptr;  // owned by the tree; null for a leaf
    CStr name;
    CStr value;
};

class XmlNodeArray : public CGrowArray<XmlNode> {
public:
    XmlNodeArray() : CGrowArray<XmlNode>(nullptr, 1) {}
};

// Appends a copy of node (the children pointer copied, both strings shared); its index.
int32_t XmlNodeArray_Append(XmlNodeArray& array, const XmlNode& node);
void XmlNodeArray_SetSize(XmlNodeArray& array, int32_t n);
// Releases every node's strings (not their children arrays) and frees the storage.
void XmlNodeArray_Clear(XmlNodeArray& array);

}  // namespace velmor
