/*
 * Stores and loads one set of upload dialog entries through a binary archive, turning the password
 * into a protected blob on the way out and back into text on the way in. One function serves both
 * directions, so the field order of its two branches must stay the same. Loading fills a local set
 * first and touches the caller's entries only after the last read, so an exception halfway leaves
 * them as they were.
 */
#include "web/YouTubeUploadEntries.h"

#include <vector>

#include "foundation/ArchiveChunk.h"
#include "foundation/Exceptions.h"
#include "platform/crypto/DataProtect.h"
#include "platform/crypto/KeyedHash.h"

namespace velmor {
namespace {

// The password's UTF-16LE characters with the terminating zero, protected; empty when
// no protection can be had (the record then keeps no password at all).
std::vector<uint8_t> ProtectPassword(const CStr& password)
{
    // The zero fill supplies the terminator: "ab" becomes the six bytes 61 00 62 00 00 00, and an
    // empty password still gives two.
    std::vector<uint8_t> clear(static_cast<size_t>(password.GetLength() + 1) * 2, 0);
    for (int i = 0; i < password.GetLength(); ++i) {
        char16_t c = password.GetAt(i);
        clear[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(c & 0xFF);
        clear[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>(c >> 8);
    }
    std::vector<uint8_t> blob;
    if (!DataProtect_Protect(clear.data(), clear.size(), blob)) blob.clear();
    Secure_Wipe(clear.data(), clear.size());
    return blob;
}

CStr UnprotectPassword(const std::vector<uint8_t>& blob)
{
    std::vector<uint8_t> clear;
    CStr password;
    if (!DataProtect_Unprotect(blob.data(), blob.size(), clear)) return password;
    // Read as a zero-terminated text: up to the first zero character.
    std::u16string text;
    // Low byte first, two bytes a character; the bound i + 1 skips an odd last byte, so five bytes
    // give at most two characters.
    for (size_t i = 0; i + 1 < clear.size(); i += 2) {
        char16_t c = static_cast<char16_t>(clear[i] | (clear[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    password.SetString(text.data(), static_cast<int>(text.size()));
    Secure_Wipe(text.data(), text.size() * sizeof(char16_t));
    Secure_Wipe(clear.data(), clear.size());
    return password;
}

}  // namespace

CYouTubeUploadEntries::~CYouTubeUploadEntries() { YouTube_WipeText(password); }

void YouTube_WipeText(CStr& text)
{
    int length = text.GetLength();
    if (length > 0) {
        // GetBuffer gives this string its own block first when the text is shared.
        char16_t* chars = text.GetBuffer(length);
        Secure_Wipe(chars, static_cast<size_t>(length) * sizeof(char16_t));
        text.ReleaseBuffer();
    }
    text.Empty();
}

int YouTube_SerializeUploadEntries(CBinArchive& archive, CYouTubeUploadEntries& entries)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteString(entries.userName);
        std::vector<uint8_t> blob = ProtectPassword(entries.password);
        archive.WriteInt(static_cast<int32_t>(blob.size()));
        if (!blob.empty()) archive.WriteBytes(blob.data(), blob.size());
        archive.WriteString(entries.title);
        archive.WriteString(entries.description);
        archive.WriteString(entries.keywords);
        archive.WriteInt(entries.isPublic);
        archive.WriteString(entries.category);
        archive.WriteString(entries.outputFile);
    } else {
        CYouTubeUploadEntries read;
        archive.ReadString(read.userName);
        int32_t n = archive.ReadInt();
        CFileStream* stream = archive.GetStream();
        // The blob must fit in what remains of the chunk, or of the stream when the chunk reports
        // no length. With start 100, length 60 and position 120, 40 bytes are left and a count of
        // 41 throws. Without a stream nothing is left and only a count of 0 passes.
        int64_t end = stream ? (chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : stream->GetLength()) : 0;
        int64_t left = stream ? end - stream->GetPosition() : 0;
        if (n < 0 || n > kYouTubeMaxPasswordBlob || n > left) throw CExcptFile(7);
        std::vector<uint8_t> blob(static_cast<size_t>(n));
        if (n > 0) archive.ReadBytes(blob.data(), blob.size());
        read.password = UnprotectPassword(blob);
        archive.ReadString(read.title);
        archive.ReadString(read.description);
        archive.ReadString(read.keywords);
        read.isPublic = archive.ReadInt();
        archive.ReadString(read.category);
        archive.ReadString(read.outputFile);
        entries.userName = read.userName;
        // Wiped before the assignment, which by itself would just let go of the old characters.
        YouTube_WipeText(entries.password);
        // Should both strings share one block, the wipe in read's destructor first gets a block of
        // its own, so this password survives it.
        entries.password = read.password;
        entries.title = read.title;
        entries.description = read.description;
        entries.keywords = read.keywords;
        entries.isPublic = read.isPublic;
        entries.category = read.category;
        entries.outputFile = read.outputFile;
    }
    chunk.End();
    return 1;
}

}  // namespace velmor
