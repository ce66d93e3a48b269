// Data by MIME type on the desktop clipboard and in drags: the formats the program
// offers other processes and reads back from them, and the file list other programs use.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The mix payload (a serialised document object and its source trailer) and the
// program's file list (with its source trailer); other programs exchange file lists
// as text/uri-list.
inline constexpr std::string_view kMimeMixPayload = "application/x-velmor-cspectimeline";
inline constexpr std::string_view kMimeFileList = "application/x-velmor-filelist";
inline constexpr std::string_view kMimeUriList = "text/uri-list";
inline constexpr std::string_view kMimeText = "text/plain";

struct ClipFormatData {
    std::string mimeType;
    std::string bytes;
};

// Data offered by MIME type: a drag's data, the clipboard's or the program's own. The
// bytes come from any process and are read as untrusted.
class ClipOffer {
public:
    virtual bool HasFormat(std::string_view mimeType) const = 0;
    // False when the format is not offered.
    virtual bool GetBytes(std::string_view mimeType, std::string& bytes) const = 0;

protected:
    ~ClipOffer() = default;
};

// The clipboard belongs to the Qt application's thread; from any other thread, or
// without the application, it cannot be opened.
enum class ClipStatus { kCannotOpen, kAbsent, kRead };

// Replaces the clipboard's contents with the formats; false when it cannot be opened.
bool ClipData_Set(std::span<const ClipFormatData> formats);
bool ClipData_HasFormat(std::string_view mimeType);
ClipStatus ClipData_Get(std::string_view mimeType, std::string& bytes);

// A text/uri-list of file URLs for local paths (UTF-8), and back: the local paths of a
// list's file URLs in order, leaving out comments and URLs of other schemes.
std::string ClipUri_FromPaths(std::span<const std::string> paths);
std::vector<std::string> ClipUri_ToPaths(std::string_view uriList);

}  // namespace velmor
