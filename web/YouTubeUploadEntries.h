// The upload dialog's remembered entries: the settings record "YouTube Upload
// Properities", with the password kept only in its protected form.
#pragma once

#include <cstdint>

#include "foundation/BinArchive.h"
#include "foundation/Str.h"

namespace velmor {

inline constexpr const char16_t* kYouTubeUploadRecord = u"YouTube Upload Properities";
// The largest protected password a record may hold.
inline constexpr int32_t kYouTubeMaxPasswordBlob = 64 * 1024;

struct CYouTubeUploadEntries {
    CStr userName;
    CStr password;
    CStr title;
    CStr description;
    CStr keywords;
    int32_t isPublic = 1;
    CStr category;    // the label selected; empty when none
    CStr outputFile;  // the text of the output file field

    ~CYouTubeUploadEntries();  // wipes the password this copy holds
};

// Stores or loads the entries inside one versioned chunk. On load a protected password
// that cannot be opened leaves it empty and keeps every other field; a blob length
// beyond the chunk or 64 KiB throws CExcptFile 7 before anything is sized from it.
int YouTube_SerializeUploadEntries(CBinArchive& archive, CYouTubeUploadEntries& entries);

// Overwrites the characters of a text this string alone holds, then empties it.
void YouTube_WipeText(CStr& text);

}  // namespace velmor
