// The media packer's reader: packed media entries of a mix archive, unpacked into a
// scratch folder that is emptied after each input.
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzSeeds.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/MediaPacker.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

fs::path ScratchFolder()
{
    return Fuzz_ScratchPath("fuzz-packer");
}

// Unpacks entries from the input until it ends, eight are done or an exception stops the loop.
void RunPacker(const uint8_t* data, size_t size)
{
    const fs::path folder = ScratchFolder();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    CBinArchive in;
    in.OpenMemoryRead(data, size);
    CMediaPacker packer(0, CStr(reinterpret_cast<const char16_t*>(folder.u16string().c_str())));
    // Both handlers are empty because malformed input may end this way; execution then goes on to
    // the cleanup. Any other exception type leaves the function.
    try {
        for (int i = 0; i < 8 && !in.GetStream()->IsEOF(); ++i) {
            CStr path;
            packer.UnpackFile(in, path);
        }
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
    fs::remove_all(folder, ignored);
}

// Writes one entry as a chunk of its own. A skip of 0 is followed by an id text, the byte count, a
// 64-bit number and the bytes; with any other value the entry ends after skip, and the bytes
// argument is unused.
void Entry(CBinArchive& out, const char16_t* name, int32_t skip, const std::string& bytes)
{
    CArchiveChunk chunk(out);
    out.WriteString(name);
    out.WriteInt(skip);
    if (skip == 0) {
        out.WriteString(u"1a2b3c_0_10_1d_2e");
        out.WriteInt64(int64_t(bytes.size()));
        out.WriteUInt64(132000000000000000ull);
        out.WriteBytes(bytes.data(), bytes.size());
    }
    chunk.End();
}

void PackerSeeds(std::vector<std::string>& out)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    // The four entries, within the reader's limit of eight, cover a full entry of 300 bytes, the
    // same name again without data, an empty name, and a name with a parent-folder step.
    Entry(archive, u"a.wav", 0, std::string(300, 'a'));
    Entry(archive, u"a.wav", 1, std::string());
    Entry(archive, u"", 1, std::string());
    Entry(archive, u"../b.wav", 0, std::string(5, 'b'));
    out.push_back(StoredBytes(archive));
}

}  // namespace

const FuzzTarget kFuzzPackerTarget{"packer", RunPacker, PackerSeeds};

}  // namespace velmor
