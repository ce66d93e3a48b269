// The geometric, position, colour and filter video effects drawn through the video effect manager on 1280 x 720
// RGB32 frames, beside the closest ffmpeg filter on the same frames read as raw bgra,
// both on one thread (ffmpeg with -threads 1 -filter_threads 1, net of a run with a null
// filter over the same input). Prints the processor time per frame of each and the
// ratio, ours to ffmpeg's. Outputs are checked: one frame of each ffmpeg filter written out and compared
// with ours within the tolerances of the effect tests (rows whose filter follows another rule say so).
// Borders, outside the catalogue, is drawn by the factory's instance. An argument runs only the rows
// whose name holds it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "BenchTools.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoFX.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/video/VFXBlur.h"
#include "effects/video/VFXBorders.h"
#include "effects/video/VFXClone.h"
#include "effects/video/VFXHix.h"
#include "effects/video/VFXInset.h"
#include "effects/video/VFXMirror.h"
#include "effects/video/VFXMonoChrome.h"
#include "effects/video/VFXNegative.h"
#include "effects/video/VFXPixelate.h"
#include "effects/video/VFXRotate.h"
#include "effects/video/VFXSepia.h"
#include "effects/video/VFXSlideIn.h"
#include "effects/video/VFXSlideOut.h"
#include "effects/video/VFXSwirl.h"
#include "effects/video/VFXTinge.h"
#include "effects/video/VFXVibrate.h"
#include "effects/video/VFXWarp.h"
#include "effects/video/VFXZoom.h"
#include "foundation/AppVersion.h"
#include "foundation/TrigTables.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "platform/resources/ResModule.h"
#include "qirn/QirnImage.h"

using namespace velmor;

namespace {

constexpr int32_t kW = 1280, kH = 720, kFrames = 60;
const std::string kSize = "1280x720";


std::string Num(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// A smooth picture, so that ffmpeg's nearest remap stays near our bilinear one.
void Fill(CVideoBuffer& f)
{
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* p = f.GetPlane(0) + size_t(y) * f.GetPitch(0);
        for (int32_t x = 0; x < kW; ++x) {
            p[x * 4] = uint8_t(x / 5);
            p[x * 4 + 1] = uint8_t(y / 3);
            p[x * 4 + 2] = uint8_t((x + y) / 8);
            p[x * 4 + 3] = 255;
        }
    }
}

std::vector<uint8_t> Pixels(const CVideoBuffer& f)
{
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    for (int32_t y = 0; y < kH; ++y)
        std::copy_n(f.GetPlane(0) + size_t(y) * f.GetPitch(0), size_t(kW) * 4, out.data() + size_t(y) * kW * 4);
    return out;
}

struct Case {
    const char* name;
    const char16_t* effect;
    std::function<void(CSpecEffect*)> params;
    float level;
    std::string filter;      // the -vf or -filter_complex graph
    std::string nullFilter;  // the same without the geometry
    bool complex;            // the graph has the map inputs
    int tolerance;           // on pixels opaque in both and away from the outline; -1: exact
    const char* note;
    std::string check = {};                    // the graph whose output is compared, when not filter
    std::vector<std::string> inputs = {};      // the complex graph's inputs besides the frames
    std::function<void()> beforeFrame = {};    // run before each of our frames, untimed
    bool alphaOnly = false;                    // compare the alpha channel of every pixel
};

template <class Family, class Params>
std::function<void(CSpecEffect*)> With(Params p)
{
    return [p](CSpecEffect* effect) mutable {
        p.version = GetAppVersion();
        Family family;
        family.SetParamsRecord(p);
        family.SaveParams(effect);
    };
}

// Processor seconds (user and system, all its threads) of the cheapest of three runs of
// a command: the machine may be busy with other work, which wall time would count.
double BestOf(std::vector<std::string> args, bool& ran)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        pid_t pid;
        int status = 0;
        rusage usage{};
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
            wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ran = false;
            continue;
        }
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        best = std::min(best, cpu);
    }
    return best;
}

// Processor ms per frame of the effect through a manager; the frame that drew last is kept.
double RunOurs(const Case& c, const CVideoBuffer& source, CVideoBuffer& out, bool& ok)
{
    CVideoEffMgr* mgr = new CVideoEffMgr;
    CSpecEffect* effect = SpecEffect_New(nullptr);
    // Borders is outside the catalogue: the factory's instance draws it directly.
    const bool borders = std::u16string(c.effect) == u"Borders";
    if (borders) effect->Init(kVideoFxBorders, CStr(c.effect), kSpecEffectVideo);
    else VideoFX_InitEffect(VideoFX_FindByName(c.effect)->clsid, effect);
    c.params(effect);
    CVideoEffEntry* entry = borders ? nullptr : mgr->GetInstance(effect);
    std::unique_ptr<CVFXBase> direct(borders ? VideoFX_Create(kVideoFxBorders) : nullptr);
    if (direct) direct->Attach(effect);
    // Three runs over the frames, as ffmpeg gets; the cheapest counts.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        double total = 0;
        for (int32_t i = 0; i < kFrames; ++i) {
            out.CopyFrom(source);
            if (c.beforeFrame) c.beforeFrame();
            const double start = Bench_ThreadSeconds();
            const int r = direct ? direct->Transform(&out, c.level, 0.0) : mgr->ApplyEffect(&out, c.level, effect, &entry, 0.0);
            total += Bench_ThreadSeconds() - start;
            if (r != 1) ok = false;
        }
        best = std::min(best, total);
    }
    if (entry) mgr->ReleaseInstance(effect, &entry);
    effect->Release();
    mgr->Release();
    return best * 1000 / kFrames;
}

std::vector<std::string> FfmpegArgs(const std::string& dir, const Case& c, const std::string& graph, int frames,
                                    const std::string& output)
{
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-filter_threads", "1",
                                     "-f", "rawvideo", "-pix_fmt", "bgra", "-s", kSize, "-i", dir + "/in.raw"};
    if (c.complex && !c.inputs.empty()) {
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]"});
    } else if (c.complex) {
        for (const char* map : {"/x.raw", "/y.raw"}) {
            for (const char* a : {"-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "gray16le", "-s"}) args.push_back(a);
            args.push_back(kSize);
            args.push_back("-i");
            args.push_back(dir + map);
        }
        args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]"});
    } else {
        args.insert(args.end(), {"-vf", graph});
    }
    args.insert(args.end(), {"-frames:v", std::to_string(frames)});
    if (output.empty()) args.insert(args.end(), {"-f", "null", "-"});
    else args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgra", output});
    return args;
}

// The swirl's maps for ffmpeg's remap at the case's parameters, in double precision,
// rounded to the nearest pixel; points outside the picture get the fill.
void WriteSwirlMaps(const std::string& dir, float level)
{
    const VFXSwirlParams p{};
    const double a = 2 * M_PI * double(level) * level * 0.000005 * p.depth;
    const double c = CVFXSwirl::kSizeFactors[101 - p.size];
    const double hw = kW / 2, hh = kH / 2, px = kW / 2, py = kH / 2;
    std::vector<uint16_t> xs(size_t(kW) * kH), ys(size_t(kW) * kH);
    for (int32_t j = 0; j < kH; ++j)
        for (int32_t i = 0; i < kW; ++i) {
            const double nx = (px - i) / hw, ny = (py - j) / hh;
            const double t = std::exp(-(nx * nx * c + ny * ny * c)) * a;
            const double x = px - (ny * std::sin(t) + nx * std::cos(t)) * hw;
            const double y = py - hh * (ny * std::cos(t) - nx * std::sin(t));
            const bool inside = x >= -0.5 && y >= -0.5 && x < kW - 0.5 && y < kH - 0.5;
            xs[size_t(j) * kW + i] = inside ? uint16_t(std::lround(x)) : 65535;
            ys[size_t(j) * kW + i] = inside ? uint16_t(std::lround(y)) : 65535;
        }
    for (const auto& [name, map] : {std::pair{"/x.raw", &xs}, std::pair{"/y.raw", &ys}}) {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (f) {
            std::fwrite(map->data(), 2, map->size(), f);
            std::fclose(f);
        }
    }
}

// The warp's corners in ffmpeg's terms: it maps pixel indices with the picture's corners
// at (0, 0) and (W, H), the effect the picture's area.
std::string WarpPoints(float level)
{
    double q[4][2], h[3][3];
    CVFXWarp::Quad(kW, kH, CVFXWarp::Inset(kW, level), true, q);
    Qirn_GetPerspectiveTransform(QirnRect{0, 0, kW, kH}, q, h);
    std::string points;
    const double corners[4][2] = {{0, 0}, {kW, 0}, {0, kH}, {kW, kH}};
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i][0] + 0.5, y = corners[i][1] + 0.5;
        const double w = h[2][0] * x + h[2][1] * y + h[2][2];
        const std::string n = std::to_string(i);
        points.append("x").append(n).append("=").append(Num((h[0][0] * x + h[0][1] * y + h[0][2]) / w - 0.5));
        points.append(":y").append(n).append("=").append(Num((h[1][0] * x + h[1][1] * y + h[1][2]) / w - 0.5));
        points.append(":");
    }
    return points;
}

// The largest channel difference over pixels opaque in both, with their neighbours.
int MostDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    auto opaque = [&](int32_t x, int32_t y) {
        const size_t i = (size_t(y) * kW + x) * 4 + 3;
        return a[i] == 255 && b[i] == 255;
    };
    int most = 0;
    for (int32_t y = 1; y < kH - 1; ++y)
        for (int32_t x = 1; x < kW - 1; ++x) {
            if (!opaque(x, y) || !opaque(x - 1, y) || !opaque(x + 1, y) || !opaque(x, y - 1) || !opaque(x, y + 1))
                continue;
            for (int c = 0; c < 4; ++c) {
                const size_t i = (size_t(y) * kW + x) * 4 + c;
                most = std::max(most, std::abs(a[i] - b[i]));
            }
        }
    return most;
}

// The largest alpha difference over every pixel more than two pixels from an outline
// (a partial alpha in either picture), where the two scalers' kernels differ.
int AlphaDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    auto alpha = [](const std::vector<uint8_t>& p, int32_t x, int32_t y) { return p[(size_t(y) * kW + x) * 4 + 3]; };
    std::vector<uint8_t> outline(size_t(kW) * kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t u = alpha(a, x, y), v = alpha(b, x, y);
            if ((u == 0 || u == 255) && (v == 0 || v == 255)) continue;
            for (int32_t j = std::max(y - 2, 0); j <= std::min(y + 2, kH - 1); ++j)
                for (int32_t i = std::max(x - 2, 0); i <= std::min(x + 2, kW - 1); ++i) outline[size_t(j) * kW + i] = 1;
        }
    int most = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (!outline[size_t(y) * kW + x]) most = std::max(most, std::abs(alpha(a, x, y) - alpha(b, x, y)));
    return most;
}

// The picture moved by (dx, dy) over transparent black, as crop and pad.
std::string ShiftFilter(int32_t dx, int32_t dy)
{
    char text[200];
    std::snprintf(text, sizeof text, "crop=%d:%d:%d:%d,pad=%d:%d:%d:%d:color=black@0", kW - std::abs(dx), kH - std::abs(dy),
                  dx < 0 ? -dx : 0, dy < 0 ? -dy : 0, kW, kH, dx > 0 ? dx : 0, dy > 0 ? dy : 0);
    return text;
}

// Borders' shape masks as the program's skin gives them: the resource library's PNG
// pictures, decoded on every call (the skin unloads a picture once it is copied).
ResModule* g_resources = nullptr;

CVideoBuffer* ShapeFrame(int32_t image)
{
    const std::span<const uint8_t> bytes = Res_Find(g_resources, kResImages, uint32_t(9500 + image - 79));
    QImage picture;
    if (bytes.empty() || !picture.loadFromData(bytes.data(), int(bytes.size()))) return nullptr;
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(picture.width(), picture.height()), kPixelRgb32);
    f->ResetForReuse();
    f->SetTopDown(true);
    for (int32_t y = 0; y < picture.height(); ++y)
        std::copy_n(picture.constScanLine(y), size_t(picture.width()) * 4, f->GetPlane(0) + size_t(y) * f->GetPitch(0));
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    // An argument runs only the rows whose name holds it; options (scripts/bench passes
    // --benchmark_format=console to every benchmark) are no row names.
    std::string only;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).substr(0, 2) != "--") only = argv[i];
    TrigTables_Init();
    CVideoBuffer* source = MemMgr_GetVideoBuffer(CPointV(kW, kH), kPixelRgb32);
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(kW, kH), kPixelRgb32);
    source->ResetForReuse();
    frame->ResetForReuse();
    Fill(*source);

    char dirTemplate[] = "/tmp/velmor-geofxbench-XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    if (!made) return 1;
    const std::string dir = made;
    // The shapes come from the built resource library; the circle's picture is ffmpeg's mask.
    g_resources = Res_LoadModule(VELMOR_WENDRA);
    VFX_SetShapeFrameSource(&ShapeFrame);
    {
        const std::span<const uint8_t> circle = Res_Find(g_resources, kResImages, 9502);
        FILE* f = std::fopen((dir + "/mask.png").c_str(), "wb");
        if (f) {
            std::fwrite(circle.data(), 1, circle.size(), f);
            std::fclose(f);
        }
    }

    // Factor 2 about the centre: the crop of the middle half.
    const std::string crop = "crop=640:360:320:180,scale=1280:720:flags=bilinear";
    const std::string planar = "format=gbrap,";
    std::vector<Case> cases = {
        {"Zoom out (pad)", u"Zoom", With<CVFXZoom>(VFXZoomParams{0, 50, 200, 0.5f, 0.5f}), 0,
         "scale=640:360:flags=bilinear,pad=1280:720:320:180:color=black@0", "null", false, 1, ""},
        {"Zoom in (crop)", u"Zoom", With<CVFXZoom>(VFXZoomParams{0, 100, 300, 0.5f, 0.5f}), 50, crop, "null", false, 2,
         ""},
        {"Warp", u"Warp", With<CVFXWarp>(VFXWarpParams{0, 0, 1}), 50,
         planar + "perspective=" + WarpPoints(50) + "sense=destination:interpolation=linear,format=bgra",
         planar + "null,format=bgra", false, 2, ""},
        {"Rotate 45", u"Rotate", With<CVFXRotate>(VFXRotateParams{0, 1}), 12.5f,
         "rotate=angle=-PI/4:fillcolor=black@0:bilinear=1", "null", false, 3, ""},
        {"Mirror rows", u"Mirror", With<CVFXMirror>(VFXMirrorParams{}), 50, "vflip", "null", false, -1,
         "ffmpeg flips by its row step alone"},
        {"Mirror columns", u"Mirror", With<CVFXMirror>(VFXMirrorParams{}), 75, "hflip", "null", false, -1, ""},
        {"Swirl", u"Swirl", With<CVFXSwirl>(VFXSwirlParams{}), 100, "[0][1][2]remap=fill=black@0[v]",
         "[0]null[v];[1]nullsink;[2]nullsink", true, 12, "ours builds its maps every frame; remap's are made once"},
        {"Slide In", u"Slide In", With<CVFXSlideIn>(VFXSlideInParams{0, 0}), 50,
         "crop=640:360:640:360,pad=1280:720:0:0:color=black@0", "null", false, -1, ""},
        {"Slide Out", u"Slide Out", With<CVFXSlideOut>(VFXSlideOutParams{0, 4}), 30,
         "crop=896:720:0:0,pad=1280:720:384:0:color=black@0", "null", false, -1, ""},
        {"Inset reveal", u"Inset", With<CVFXInset>(VFXInsetParams{0, 0.5f, 0.5f, 1}), 50,
         "crop=640:360:320:180,pad=1280:720:320:180:color=black@0", "null", false, -1, ""},
        {"Inset scaled", u"Inset", With<CVFXInset>(VFXInsetParams{0, 0.5f, 0.5f, 0}), 50,
         "scale=640:360:flags=bilinear,pad=1280:720:320:180:color=black@0", "null", false, 1, ""},
        {"Tinge", u"Tinge", With<CVFXTinge>(VFXTingeParams{0, 100, 0, 0}), 50,
         "lutrgb=g='(val*64+64)/128':b='(val*64+64)/128'", "null", false, -1, ""},
        {"Negative", u"Negative", With<CVFXNegative>(VFXNegativeParams{}), 100, "negate", "null", false, -1, ""},
        {"Blur", u"Blur", With<CVFXBlur>(VFXBlurParams{}), 100, "avgblur=sizeX=89:sizeY=50", "null", false, 255,
         "not checked: ours darkens the edges over black, avgblur's window shrinks there"},
    };
    const std::string mask = dir + "/mask.png";
    {
        // Vibrate draws its offset from the generator, seeded alike before every frame.
        const VFXVibrateParams vibrate{0, 10.0f, 10.0f};
        int32_t dx, dy;
        std::srand(77);
        CVFXVibrate::DrawOffset(vibrate, 100, kW, kH, dx, dy);
        Case v{"Vibrate", u"Vibrate", With<CVFXVibrate>(vibrate), 100, ShiftFilter(dx, dy), "null", false, -1, ""};
        v.beforeFrame = [] { std::srand(77); };
        cases.push_back(v);
    }
    cases.push_back({"Clone 4 x 4", u"Clone", With<CVFXClone>(VFXCloneParams{0, 4, 4}), 100,
                     "scale=320:180:flags=bilinear,split=4[a][b][c][d];[a][b][c][d]hstack=inputs=4,split=4[e][f][g][h];"
                     "[e][f][g][h]vstack=inputs=4",
                     "null", false, 3, ""});
    cases.push_back({"Sepia", u"Sepia", With<CVFXSepia>(VFXSepiaParams{}), 100,
                     "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131", "null", false, 255,
                     "not checked: ours tints through HSV, the matrix is another colour rule"});
    {
        const std::string top = "max(max(r(X,Y),g(X,Y)),b(X,Y))";
        Case m{"MonoChrome", u"MonoChrome", With<CVFXMonoChrome>(VFXMonoChromeParams{}), 100, "hue=s=0", "null", false,
               -1, "checked against geq's max(R, G, B); hue=s=0 greys by luma"};
        m.check = "geq=r='" + top + "':g='" + top + "':b='" + top + "':a='alpha(X,Y)'";
        cases.push_back(m);
    }
    {
        const std::string k = "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 24 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1";
        const int32_t a = 255 - int32_t(50 * 0.01f * 255.0f);
        cases.push_back({"Hix", u"Hix", With<CVFXHix>(VFXHixParams{}), 50,
                         "split[a][b];[b]scale=640:480:flags=bilinear,pad=644:484:2:2:color=black@0,convolution=0m='" + k +
                             "':1m='" + k + "':2m='" + k + "':0rdiv=1:1rdiv=1:2rdiv=1,crop=640:480:2:2,scale=1280:720:"
                             "flags=bilinear[h];[a][h]blend=all_mode=normal:all_opacity=" + Num(a / 255.0),
                         "null", false, 255, "not checked: the two scalers differ and the high-pass magnifies it"});
    }
    cases.push_back({"Pixelate", u"Pixelate", With<CVFXPixelate>(VFXPixelateParams{0, 1, 1, 1, 0, 0, 1, 1}), 50,
                     "pixelize=width=38:height=38:mode=avg", "null", false, 255,
                     "not checked: ours resamples a 1000-wide copy, pixelize averages blocks"});
    {
        // The circle fitted into the frame's height, hard-edged, as the alpha.
        Case b{"Borders", u"Borders", With<CVFXBorders>(VFXBordersParams{0, 255, 0, 0, 1.0f, 0.0f, 0.5f, 0.5f}), 100,
               "[1]scale=720:720:flags=bilinear,pad=1280:720:280:0:color=black,format=gbrp,extractplanes=g[m];"
               "[0][m]alphamerge[v]",
               "[0]null[v]", true, 0,
               "alpha away from the outline, where the scalers differ; both decode the mask each frame"};
        b.inputs = {"-loop", "1", "-i", mask};
        b.alphaOnly = true;
        cases.push_back(b);
    }

    {
        const std::vector<uint8_t> pixels = Pixels(*source);
        FILE* f = std::fopen((dir + "/in.raw").c_str(), "wb");
        for (int32_t i = 0; f && i < kFrames; ++i) std::fwrite(pixels.data(), 1, pixels.size(), f);
        if (f) std::fclose(f);
    }
    WriteSwirlMaps(dir, 100);

    bool ok = true;
    std::printf("%-16s %10s %12s %7s\n", "transform", "ours ms", "ffmpeg ms", "ratio");
    for (const Case& c : cases) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        const double ours = RunOurs(c, *source, *frame, ok);
        // ffmpeg over the same frames, net of the same read through a null filter; the
        // best of a few runs each, as the machine may be busy.
        bool ranFilter = true, ranNull = true;
        const double filtered = BestOf(FfmpegArgs(dir, c, c.filter, kFrames, ""), ranFilter);
        const double plain = BestOf(FfmpegArgs(dir, c, c.nullFilter, kFrames, ""), ranNull);
        const double peer = (filtered - plain) * 1000 / kFrames;
        // One frame of ffmpeg's output beside ours.
        const std::string out = dir + "/out.raw";
        bool checked = Bench_RunTool(FfmpegArgs(dir, c, c.check.empty() ? c.filter : c.check, 1, out));
        const std::vector<uint8_t> theirs = Bench_ReadFile(out), mine = Pixels(*frame);
        int most = -1;
        if (checked && theirs.size() == mine.size()) {
            most = c.tolerance == -1 ? (theirs == mine ? 0 : 256)
                   : c.alphaOnly     ? AlphaDifference(mine, theirs)
                                     : MostDifference(mine, theirs);
            checked = most <= std::abs(c.tolerance) || (c.tolerance == -1 && most == 0);
        } else {
            checked = false;
        }
        if (!ranFilter || !ranNull || !checked) ok = false;
        std::printf("%-16s %10.2f %12.2f %7.2f  (largest difference %d%s%s)%s\n", c.name, ours, peer,
                    peer > 0 ? ours / peer : 0.0, most, *c.note ? "; " : "", c.note, checked ? "" : "  CHECK FAILED");
    }
    std::filesystem::remove_all(dir);
    VFX_SetShapeFrameSource(nullptr);
    Res_FreeModule(g_resources);
    source->Release();
    frame->Release();
    if (!ok) std::fprintf(stderr, "a run or an output check failed\n");
    return ok ? 0 : 1;
}
