// A second instance for the progress-file tests: prepares an audio job of the media
// file in the cache folder, says whether it owns the job, then publishes what it is
// told on its standard input ("u <now> <state> <progress> <paused>") until that ends.
#include <cstdio>

#include "analysis/ParseJob.h"

using namespace velmor;

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    auto* job = new CParseJob(CStr(argv[1]), kParseAudio);
    job->Prepare(CStr(argv[2]));
    std::printf("%s %d\n", job->IsRemote() ? "remote" : "owner", job->GetState());
    std::fflush(stdout);
    double now = 0;
    int state = 0;
    float progress = 0;
    unsigned paused = 0;
    while (std::scanf(" u %lf %d %f %u", &now, &state, &progress, &paused) == 4) {
        job->UpdateProgress(now, paused, state, progress);
        std::printf("done\n");
        std::fflush(stdout);
    }
    job->Finish();
    job->Release();
    return 0;
}
