/*
 * Moves RTF between a binary archive and the text's owner by handing the owner a stream callback
 * and a cookie. Storing reserves the length, streams the text and then goes back to fill the
 * length in; loading uses the stored length to stop the reader at the end of the content. The
 * cookie and the stream record live on the stack, so the sender must finish streaming before it
 * returns.
 */
#include "toolkit/richtext/RichTextArchive.h"

#include <algorithm>
#include <string>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "platform/richtext/RichEditMessages.h"
#include "platform/richtext/RtfReader.h"

namespace velmor {
namespace {

// What the stream callback works on.
struct StreamCookie {
    CBinArchive* archive;
    int64_t left;     // loading: bytes of the stored content not yet read
    int64_t written;  // storing: bytes written
};

uint32_t StoreBlock(uintptr_t cookie, uint8_t* buffer, int32_t size, int32_t* transferred)
{
    auto* c = reinterpret_cast<StreamCookie*>(cookie);
    *transferred = 0;
    try {
        c->archive->WriteBytes(buffer, size_t(std::max(size, 0)));
    } catch (const CExcptFile&) {
        // Nonzero tells the streaming side to stop. File exceptions end here instead of unwinding
        // through the engine that called back.
        return 1;
    }
    *transferred = size;
    c->written += size;
    return 0;
}

uint32_t LoadBlock(uintptr_t cookie, uint8_t* buffer, int32_t size, int32_t* transferred)
{
    auto* c = reinterpret_cast<StreamCookie*>(cookie);
    *transferred = 0;
    // Never hands out more than the stored content: with 10 bytes left and a 4096-byte buffer it
    // reads 10, and the next call reports 0 bytes, which marks the end.
    auto n = int32_t(std::min<int64_t>(std::max(size, 0), c->left));
    try {
        c->archive->ReadBytes(buffer, size_t(n));
    } catch (const CExcptFile&) {
        return 1;
    }
    *transferred = n;
    c->left -= n;
    return 0;
}

bool Store(CBinArchive& archive, const RichTextSender& send)
{
    CFileStream* stream = archive.GetStream();
    if (!stream) throw CExcptFile(kFileShortWrite);
    int64_t at = stream->GetPosition();
    // Holds the place of the length, unknown until the text has streamed. For 120 bytes of RTF the
    // stream gets 0 and the text, then the 0 at this position is overwritten with 120.
    archive.WriteInt(0);
    StreamCookie cookie{&archive, 0, 0};
    RichEditStream es;
    es.cookie = reinterpret_cast<uintptr_t>(&cookie);
    es.callback = &StoreBlock;
    send(kEmStreamOut, kSfRtf, reinterpret_cast<intptr_t>(&es));
    if (!stream->SeekTo(at)) throw CExcptFile(kFileShortWrite);
    archive.WriteInt(int32_t(cookie.written));
    // Back behind the text, so that what is written next does not overwrite it. This relies on the
    // text being the last thing in the stream.
    stream->SeekToEnd();
    return es.error == 0;
}

bool StreamIn(CBinArchive& archive, int32_t length, const RichTextSender& send)
{
    StreamCookie cookie{&archive, std::max(length, 0), 0};
    RichEditStream es;
    es.cookie = reinterpret_cast<uintptr_t>(&cookie);
    es.callback = &LoadBlock;
    send(kEmStreamIn, kSfRtf, reinterpret_cast<intptr_t>(&es));
    return es.error == 0;
}

}  // namespace

bool RichText_StreamArchive(CBinArchive& archive, const RichTextSender& send)
{
    CArchiveChunk chunk(archive);
    bool ok = false;
    if (archive.IsStoring()) {
        ok = Store(archive, send);
    } else {
        int32_t length = archive.ReadInt();
        ok = StreamIn(archive, length, send);
    }
    chunk.End();
    return ok;
}

bool RichText_LoadChecked(CBinArchive& archive, const RichTextSender& send, const std::function<void()>& beforeReplace)
{
    CArchiveChunk chunk(archive);
    int32_t length = archive.ReadInt();
    CFileStream* stream = archive.GetStream();
    int64_t left = stream ? stream->GetLength() - stream->GetPosition() : 0;
    // Checked before the buffer is allocated, so a damaged length of two thousand million in a
    // 500-byte file is refused. Without a stream, only a length of 0 passes.
    if (length < 0 || length > left) {
        chunk.End();
        return false;
    }
    std::string bytes(size_t(length), '\0');
    archive.ReadBytes(bytes.data(), bytes.size());
    chunk.End();
    // This model only proves that the RTF can be read and is then dropped; the owner gets the same
    // bytes again through a memory archive.
    RichTextModel model;
    if (!Rtf_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), model)) return false;
    if (beforeReplace) beforeReplace();
    CBinArchive memory;
    memory.OpenMemoryRead(bytes.data(), bytes.size());
    return StreamIn(memory, length, send);
}

}  // namespace velmor
