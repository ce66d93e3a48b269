/*
 * Splits plain path text at its last slash and last dot; the extension functions share
 * ExtensionDot, so they agree on where an extension starts.
 */
#include "foundation/PathText.h"

namespace velmor {
namespace {

// Index of the extension's dot, or -1. A separator at position 0 counts as none.
int ExtensionDot(const CStr& path)
{
    int dot = path.ReverseFind(u'.');
    int sep = path.ReverseFind(u'/');
    if (sep == 0) sep = -1;
    return dot > 0 && dot > sep ? dot : -1;
}

}  // namespace

CStr Path_GetFolder(const CStr& path)
{
    int sep = path.ReverseFind(u'/');
    return sep < 0 ? CStr() : path.Left(sep);
}

CStr Path_GetFileName(const CStr& path)
{
    int sep = path.ReverseFind(u'/');
    return sep < 0 ? path : path.Mid(sep + 1);
}

CStr Path_GetExtension(const CStr& path)
{
    int dot = ExtensionDot(path);
    return dot < 0 ? CStr() : path.Mid(dot + 1);
}

void Path_RemoveExtension(CStr& path)
{
    int dot = ExtensionDot(path);
    if (dot >= 0) path.Delete(dot, 100);
}

CStr Path_GetFileTitle(const CStr& path)
{
    // Cutting the folder first puts a leading dot at 0: "a/.rc" has the title ".rc", though
    // Path_GetExtension gives "rc".
    CStr title = Path_GetFileName(path);
    Path_RemoveExtension(title);
    return title;
}

}  // namespace velmor
