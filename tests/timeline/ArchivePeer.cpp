// A program that saves a mix archive under a file-size limit with the default action of
// SIGXFSZ, so that it dies at the limit's byte in the middle of the save.
// Arguments: path, limit in bytes, then the media files of the mix's one lane.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "engine/AudioIO.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/files/MixDocFiles.h"
#include "mixdoc/SpecLane.h"
#include "engine/Timeline.h"
#include "timeline/TimelineWnd.h"

using namespace velmor;

int main(int argc, char** argv)
{
    if (argc < 4) return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VELMOR_AUDIO", "null", 1);
    if (!SysTimer_Init() || !PeriodicMaint_Init() || !MemMgr_Init() || AudioIO_Init() != 1 || FileTypes_Init() != 1)
        return 3;
    int result = 4;
    {
        CTimelineWnd window(nullptr);
        CSpecLane* lane = window.GetDocument()->AddLane(kSpecLaneAudio);
        for (int i = 3; i < argc; ++i)
            if (!lane || !lane->AddItem(kSpecMediaAudio, CStr(argv[i]), 0.5 * (i - 3), 0.0, 0.2, 0.0)) return 5;
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::stoul(argv[2]);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 6;
        if (MixArchive_Write(CStr(argv[1]), {{u"Mix 1", kMixDocTypeMix, &window}}, 0)) result = 0;
    }
    ParseRegistry_PurgeExpired(true, 0.0);
    MediaInfoCache_Kill();
    AudioIO_Term();
    MemMgr_Kill();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    return result;
}
