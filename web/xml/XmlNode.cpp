/*
 * Passes each call on to the grow array; a node's children array is never followed or freed here.
 */
#include "web/xml/XmlNode.h"

namespace velmor {

int32_t XmlNodeArray_Append(XmlNodeArray& array, const XmlNode& node) { return array.Add(node); }

void XmlNodeArray_SetSize(XmlNodeArray& array, int32_t n) { array.SetSize(n); }

void XmlNodeArray_Clear(XmlNodeArray& array) { array.RemoveAll(); }

}  // namespace velmor
