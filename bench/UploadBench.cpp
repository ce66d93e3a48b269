// One 1 GiB file (less 4 KiB) uploaded by the upload job to the loopback HTTPS fake of
// the video service, beside curl posting the same prefix, file and suffix with the same
// headers to the same server: streamed from the file by -T (the headline, as ours
// streams), and read whole into memory first by --data-binary. Wall time and the CPU time
// of each run (the server's included for all: it runs in this process). "ratio" is our
// wall time / curl's.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "BenchTools.h"
#include "HttpsTestServer.h"
#include "foundation/Str.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"
#include "web/YouTubeUpload.h"

using namespace velmor;

namespace {

// curl's --data-binary takes at most 1 GiB: the file leaves room for the entry and the
// boundaries within it.
constexpr int64_t kFileBytes = (int64_t(1) << 30) - 4096;
// Used for the server's entry, the job's upload address and both curl commands, so all three runs
// reach the same handler.
const char kUploadPath[] = "/feeds/api/users/default/uploads";

// User plus system time in seconds. RUSAGE_SELF covers all threads of this process;
// RUSAGE_CHILDREN covers only children that have ended and been waited for, so curl's share shows
// up once its command has returned.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Writes the prefix, kFileBytes of filler and the suffix. With both strings empty the result is
// the bare video; with the multipart texts it is the body curl posts, so both hold the same video
// bytes.
bool WriteFile(const std::string& path, const std::string& prefix, const std::string& suffix)
{
    std::ofstream out(path, std::ios::binary);
    out.write(prefix.data(), std::streamsize(prefix.size()));
    std::string block(1 << 20, '\0');
    // The shifted term changes the pattern every 512 bytes: byte 0 is 0, while byte 512 is 1.
    for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131) ^ (i >> 9));
    // The last block is shortened: 1023 blocks of 1 MiB are followed by one of 1044480 bytes.
    for (int64_t done = 0; done < kFileBytes; done += int64_t(block.size()))
        out.write(block.data(), std::streamsize(std::min<int64_t>(int64_t(block.size()), kFileBytes - done)));
    out.write(suffix.data(), std::streamsize(suffix.size()));
    // A stream that has failed stays failed, so one test here also covers a failed open and the
    // earlier writes.
    return bool(out);
}

// Polls once a millisecond until the job ends: 5 is a finished upload, a negative value a failure,
// and 3 ends the wait only when just the login was asked for. The job is destroyed on return, so
// that is part of the time measured around this call.
int32_t RunJob(const CUploadInfo& request, bool authenticateOnly)
{
    CYouTubeUpload job(request, authenticateOnly);
    for (;;) {
        int32_t status = job.GetStatus();
        if (status == 5 || status < 0 || (authenticateOnly && status == 3)) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main()
{
    CBenchHome home("velmor-upload-bench");
    TestCertificates certs;
    HttpsTestServer server(certs.ServerCert(), certs.ServerKey());
    if (home.path.empty() || !certs.IsOk() || !server.IsUp()) {
        std::printf("upload: no loopback HTTPS server\n");
        return 1;
    }
    // The token in this reply is the one the curl commands send in their Authorization header, so
    // the requests match.
    server.Put("/accounts/ClientLogin", HttpsBody(200, "SID=a\nAuth=bench-token\n"));
    HttpsFile accept = HttpsBody(201, "<entry><yt:state name='processing'/></entry>");
    // The server then need not hold 1 GiB in memory. It still counts the bytes, which the check at
    // the end relies on.
    accept.keepBody = false;
    server.Put(kUploadPath, accept);

    YouTube_SetDefaultLimits();
    YouTube_SetDefaultCategories();
    // Changes a copy and puts it back, so the settings not named here keep their values. This has
    // to be done before the first job runs.
    WebSettings settings = WebSettings_Get();
    settings.loginUrl = CStr((server.Base() + "/accounts/ClientLogin").c_str());
    settings.uploadUrl = CStr((server.Base() + kUploadPath).c_str());
    settings.caFile = CStr(certs.CaFile().c_str());
    settings.developerKey = u"bench-key";
    WebSettings_Set(settings);

    const std::string video = home.path + "/bench.mp4";
    // The first part is the XML entry, the second only the headers of the video. The blank line at
    // the end closes those headers, so the file's bytes must follow directly. The boundary has to
    // match the one in curl's Content-Type header.
    const std::string prefix =
        "--oa49zcxg2ypu\r\nContent-Type: application/atom+xml; charset=UTF-8\r\n\r\n<?xml version='1.0'?>"
        "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:media='http://search.yahoo.com/mrss/' "
        "xmlns:yt='https://video.service.example/schemas/2007'><media:group><media:title type='plain'>Bench"
        "</media:title><media:description type='plain'>A benchmark</media:description><media:category "
        "scheme='https://video.service.example/schemas/2007/categories.cat'>Music</media:category><media:category "
        "scheme='https://video.service.example/schemas/2007/developertags.cat'>XuebcwUR_EizqtuooxHjm"
        "</media:category><media:keywords>bench,upload</media:keywords></media:group></entry>\r\n"
        "--oa49zcxg2ypu\r\nContent-Type: video/mp4\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    // The leading line break belongs to the delimiter and not to the video; the two dashes at the
    // end mark the last boundary.
    const std::string suffix = "\r\n--oa49zcxg2ypu--\r\n";
    const std::string body = home.path + "/body.bin";
    if (!WriteFile(video, "", "") || !WriteFile(body, prefix, suffix)) {
        std::printf("upload: cannot write the files\n");
        return 1;
    }

    CUploadInfo request;
    request.userName = u"bench@example.org";
    request.password = u"bench password";
    request.filePath = CStr(video.c_str());
    request.title = u"Bench";
    request.description = u"A benchmark";
    request.keywords = u"bench upload";
    request.category = YouTube_GetCategoryLabel(0);
    request.isPublic = 1;
    // The login is not part of the figure: it is cached before the timed run.
    if (RunJob(request, true) != 3) {
        std::printf("upload: the login failed\n");
        return 1;
    }

    // Job and server both run in this process, so RUSAGE_SELF alone is enough for our run.
    double cpu0 = CpuSeconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    int32_t status = RunJob(request, false);
    double ours = Bench_Since(start);
    double oursCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    // Taken before the next run starts, as back() is the latest request and would then be another
    // one.
    HttpsSeen oursSeen = server.Seen().back();

    // curl is a child and the server is in this process, so both are added up. The children's
    // figure keeps growing over the program's life, hence the value taken beforehand.
    cpu0 = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
    start = std::chrono::steady_clock::now();
    // The empty Expect header stops curl from asking for a 100 Continue and waiting for it before
    // it sends the body. With -f an HTTP error makes the command fail.
    bool curlOk = Bench_RunTool({"curl", "-s", "-f", "-o", "/dev/null", "--cacert", certs.CaFile(), "-H", "Expect:",
                                 "-H", "Authorization: GoogleLogin auth=bench-token", "-H", "GData-Version: 2", "-H",
                                 "X-GData-Key: key=bench-key", "-H", "Slug: bench.mp4", "-H",
                                 "Content-Type: multipart/related; boundary=oa49zcxg2ypu", "-H", "Connection: close",
                                 "--data-binary", "@" + body, server.Base() + kUploadPath});
    double peer = Bench_Since(start);
    double peerCpu = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    HttpsSeen peerSeen = server.Seen().back();

    // curl streaming the same body from the file instead of reading it whole first.
    cpu0 = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
    start = std::chrono::steady_clock::now();
    // -T alone would send a PUT; -X POST makes the method match the other two runs.
    bool streamOk = Bench_RunTool({"curl", "-s", "-f", "-o", "/dev/null", "--cacert", certs.CaFile(), "-H", "Expect:",
                                   "-H", "Authorization: GoogleLogin auth=bench-token", "-H", "GData-Version: 2", "-H",
                                   "X-GData-Key: key=bench-key", "-H", "Slug: bench.mp4", "-H",
                                   "Content-Type: multipart/related; boundary=oa49zcxg2ypu", "-H", "Connection: close",
                                   "-X", "POST", "-T", body, server.Base() + kUploadPath});
    double stream = Bench_Since(start);
    double streamCpu = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    HttpsSeen streamSeen = server.Seen().back();

    // The server must have received as many bytes as were announced, and more than the file alone,
    // since the prefix and suffix are added to it. A short body with an equally short
    // Content-Length is therefore refused too.
    auto whole = [](const HttpsSeen& seen) {
        return seen.bodyBytes == seen.announced && seen.bodyBytes > kFileBytes;
    };
    // One failed run suppresses all figures, as a ratio against an incomplete upload would mean
    // nothing.
    if (status != 5 || !curlOk || !streamOk || !whole(oursSeen) || !whole(peerSeen) || !whole(streamSeen)) {
        std::printf("upload: a run failed (status %d, curl %d, bytes %lld / %lld)\n", status, curlOk ? 1 : 0,
                    static_cast<long long>(oursSeen.bodyBytes), static_cast<long long>(peerSeen.bodyBytes));
        return 1;
    }
    // The file's own size, about 1023.996 MiB; the prefix and suffix are left out of the rates.
    const double mib = double(kFileBytes) / double(1 << 20);
    const char* checked = "checked: every run's body arrived whole (bytes = Content-Length), status 201";
    // The ratio is ours over curl's, so a value below 1 means that the job was faster.
    std::printf("1 GiB upload, wall time: ours %.2f s (%.0f MiB/s, %.2f s CPU)  curl -T %.2f s (%.0f MiB/s, %.2f s CPU)  "
                "ratio %.3f  %s\n",
                ours, mib / ours, oursCpu, stream, mib / stream, streamCpu, ours / stream, checked);
    std::printf("1 GiB upload, wall time: ours %.2f s  curl --data-binary (reads the body whole first) %.2f s (%.2f s CPU)  "
                "ratio %.3f  %s\n",
                ours, peer, peerCpu, ours / peer, checked);
    return 0;
}
