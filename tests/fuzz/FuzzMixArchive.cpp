// The mix archive reader: an archive's head, its entries and each mix's window state
// (the timeline, the panels' chunks kept as read, the scroll positions), read into
// document windows with the media unpacked into a scratch folder. The input is the file
// without its CRC trailer, which the run appends, so that inputs reach past the check.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzSeeds.h"
#include "engine/AudioIO.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "media/MemMgr.h"
#include "mixdoc/files/MixDocFiles.h"
#include "mixdoc/SpecLane.h"
#include "engine/Timeline.h"
#include "timeline/TimelineWnd.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

fs::path Scratch()
{
    return Fuzz_ScratchPath("fuzz-mixarchive");
}

}  // namespace

void Fuzz_EngineSetup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("VELMOR_AUDIO", "null", 1);
        SysTimer_Init();
        PeriodicMaint_Init();
        MemMgr_Init();
        AudioIO_Init();
    });
}

namespace {

void RunMixArchive(const uint8_t* data, size_t size)
{
    Fuzz_EngineSetup();
    const fs::path folder = Scratch();
    std::error_code ignored;
    fs::create_directories(folder / "media", ignored);
    const fs::path file = folder / "input.vmqa";
    {
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        try {
            CBinArchive out;
            out.OpenMemoryWrite(int64_t(size) + 16);
            out.WriteBytes(data, size);
            out.CrcTrailer();
            stream.write(reinterpret_cast<const char*>(out.GetBuffer()), std::streamsize(out.GetLength()));
        } catch (const CException&) {
            // Nothing to sign (an empty input): the reader gets the bytes as they are.
            stream.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        }
    }
    std::vector<std::unique_ptr<CTimelineWnd>> windows;
    MixArchive_Read(CStr(file.c_str()), CStr((folder / "media").c_str()),
                    [&](const CStr&) -> CTimelineWnd* {
                        if (windows.size() >= 4) return nullptr;
                        windows.push_back(std::make_unique<CTimelineWnd>(nullptr));
                        return windows.back().get();
                    },
                    0);
    windows.clear();
    fs::remove_all(folder, ignored);
}

void MixArchiveSeeds(std::vector<std::string>& out)
{
    Fuzz_EngineSetup();
    const fs::path folder = Scratch();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const fs::path file = folder / "seed.vmqa";
    {
        CTimelineWnd empty(nullptr), lanes(nullptr);
        lanes.GetDocument()->AddLane(kSpecLaneAudio);
        lanes.GetDocument()->AddLane(kSpecLaneVideo);
        lanes.GetDocument()->SetLoopRegion(1.0, 2.0);
        MixArchive_Write(CStr(file.c_str()),
                         {{u"/mixes/a.vmq", kMixDocTypeMix, &empty},
                          {u"https://example.org/page", kMixDocTypeWeb, nullptr},
                          {u"Mix 2", kMixDocTypeMix, &lanes}},
                         0);
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() > 4) out.push_back(bytes.substr(0, bytes.size() - 4));
    fs::remove_all(folder, ignored);
}

}  // namespace

const FuzzTarget kFuzzMixArchiveTarget{"mixarchive", RunMixArchive, MixArchiveSeeds};

}  // namespace velmor
