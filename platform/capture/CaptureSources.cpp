/*
 * Lists recording inputs through libavdevice and asks a chosen one what it can do.
 * CaptureSource_List fills one vector driver by driver, and the driver and url of an entry then
 * steer the other calls: v4l2 sources are asked by ioctl on their device node, x11grab through
 * libavformat. Nothing stays open between calls: a query opens the device, asks and closes it
 * again, so a camera unplugged since the listing gives an empty result or false. The only shared
 * state is the one-time registration of the devices.
 */
#include "platform/capture/CaptureSources.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace velmor {

namespace {

void RegisterDevices()
{
    // av_find_input_format finds "alsa", "v4l2" and the others only after this registration, so
    // the entry points that look formats up call it first; call_once lets them do so from several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
}

std::string AvErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The return value can be ignored: for a code it doesn't know, av_strerror still writes a
    // generic message.
    av_strerror(code, text, sizeof text);
    return text;
}

// The first line of a description: ALSA puts the card on one line and the use below.
std::string FirstLine(const char* text)
{
    // "Card A, Analog\nDirect use" gives "Card A, Analog", and "Card A, \nDirect use" gives "Card
    // A". Null gives an empty string, which ListDriver replaces with the url.
    std::string s = text ? text : "";
    const size_t nl = s.find('\n');
    if (nl != std::string::npos) s.resize(nl);
    while (!s.empty() && (s.back() == ' ' || s.back() == ',')) s.pop_back();
    return s;
}

void AppendError(std::string* error, const std::string& text)
{
    if (!error) return;
    // With two failing drivers the text reads "alsa: ...; pulse: ...", so the caller must start
    // from a cleared string.
    if (!error->empty()) *error += "; ";
    *error += text;
}

void ListDriver(const char* driver, int32_t kind, std::vector<CaptureSource>& out, std::string* error)
{
    const AVInputFormat* format = av_find_input_format(driver);
    if (!format) return;  // not built into this libavdevice
    AVDeviceInfoList* list = nullptr;
    const int rc = avdevice_list_input_sources(format, nullptr, nullptr, &list);
    if (rc < 0) {
        // No device node at all is not a failure of the driver: there is simply none.
        if (rc != AVERROR(ENOENT)) AppendError(error, std::string(driver) + ": " + AvErrorText(rc));
        avdevice_free_list_devices(&list);
        return;
    }
    for (int i = 0; list && i < list->nb_devices; ++i) {
        const AVDeviceInfo* info = list->devices[i];
        if (!info || !info->device_name) continue;
        // ALSA's "null" gives silence: it is not a sound input a person records from.
        if (std::strcmp(driver, "alsa") == 0 && std::strcmp(info->device_name, "null") == 0) continue;
        CaptureSource s;
        s.kind = kind;
        s.driver = driver;
        s.url = info->device_name;
        s.friendlyName = FirstLine(info->device_description);
        if (s.friendlyName.empty()) s.friendlyName = s.url;
        out.push_back(std::move(s));
    }
    // The device names belong to the list; the sources hold their own std::string copies by now,
    // so it can go.
    avdevice_free_list_devices(&list);
}

// Friendly names are how records find their device again: a repeated one gets a number.
void MakeNamesUnique(std::vector<CaptureSource>& sources)
{
    for (size_t i = 0; i < sources.size(); ++i) {
        int n = 1;
        for (size_t j = 0; j < i; ++j)
            if (strcasecmp(sources[j].friendlyName.c_str(), sources[i].friendlyName.c_str()) == 0) ++n;
        if (n > 1) sources[i].friendlyName += " #" + std::to_string(n);
    }
}

int OpenNode(const std::string& path)
{
    // rfind from position 0 tests the prefix only. A url that isn't a path under /dev/ is never
    // opened, and callers treat the -1 like a failed open.
    if (path.rfind("/dev/", 0) != 0) return -1;
    return open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

int Ioctl(int fd, unsigned long request, void* arg)
{
    int rc;
    // A signal can interrupt the call before it has done anything; only that case is repeated,
    // other errors go back with errno intact.
    do rc = ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

void AddMode(std::vector<CaptureVideoMode>& modes, CaptureVideoMode m)
{
    // Zero terms would make a meaningless rate. Unsigned driver values above the int32_t range
    // turn negative in the callers' casts and are dropped here too.
    if (m.width < 1 || m.height < 1 || m.rateNum < 1 || m.rateDen < 1) return;
    // A mode carries no pixel format, so a size and rate offered in two formats appears once. The
    // comparison is field by field: 30/1 and 60/2 remain two modes.
    if (std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
}

void AddRates(int fd, uint32_t pixelFormat, int32_t width, int32_t height, std::vector<CaptureVideoMode>& modes)
{
    v4l2_frmivalenum iv{};
    iv.pixel_format = pixelFormat;
    iv.width = uint32_t(width);
    iv.height = uint32_t(height);
    bool any = false;
    // The ioctl fails past the last index, which is the normal end; the limit of 64 stops a driver
    // that never fails.
    for (iv.index = 0; iv.index < 64 && Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            // An interval of num/den seconds is a rate of den/num.
            AddMode(modes, {width, height, int32_t(iv.discrete.denominator), int32_t(iv.discrete.numerator)});
        } else {
            // The shortest interval is the fastest rate: a range from 1/60 to 1/5 second gives
            // 60/1 here and 5/1 on the next line. Rates between the two aren't listed.
            AddMode(modes, {width, height, int32_t(iv.stepwise.min.denominator), int32_t(iv.stepwise.min.numerator)});
            AddMode(modes, {width, height, int32_t(iv.stepwise.max.denominator), int32_t(iv.stepwise.max.numerator)});
        }
        any = true;
        // A stepwise or continuous range is described whole by its first entry, so there is no
        // further index to ask for.
        if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    // A driver that names no intervals still has a usable size; without this assumed 30 frames per
    // second the size would vanish from the list.
    if (!any) AddMode(modes, {width, height, 30, 1});
}

std::vector<CaptureVideoMode> V4l2Modes(const std::string& path)
{
    std::vector<CaptureVideoMode> modes;
    const int fd = OpenNode(path);
    if (fd < 0) return modes;
    v4l2_fmtdesc fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (fmt.index = 0; fmt.index < 64 && Ioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = fmt.pixelformat;
        for (size.index = 0; size.index < 256 && Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                AddRates(fd, fmt.pixelformat, int32_t(size.discrete.width), int32_t(size.discrete.height), modes);
            } else {
                // For a range of sizes only the two ends are offered, the largest and the
                // smallest; like a range of intervals it is a single entry, hence the break.
                AddRates(fd, fmt.pixelformat, int32_t(size.stepwise.max_width), int32_t(size.stepwise.max_height), modes);
                AddRates(fd, fmt.pixelformat, int32_t(size.stepwise.min_width), int32_t(size.stepwise.min_height), modes);
                break;
            }
        }
    }
    close(fd);
    return modes;
}

std::vector<CaptureVideoMode> X11Modes(const std::string& display)
{
    std::vector<CaptureVideoMode> modes;
    AVFormatContext* ctx = nullptr;
    // On failure avformat_open_input leaves no context behind, so there is nothing to close on
    // this return.
    if (avformat_open_input(&ctx, display.c_str(), av_find_input_format("x11grab"), nullptr) < 0) return modes;
    if (ctx->nb_streams > 0) {
        const AVCodecParameters* par = ctx->streams[0]->codecpar;
        for (int rate : {30, 25, 15}) AddMode(modes, {par->width, par->height, rate, 1});
    }
    avformat_close_input(&ctx);
    return modes;
}

}  // namespace

std::vector<CaptureSource> CaptureSource_List(int32_t kind, std::string* error)
{
    RegisterDevices();
    if (error) error->clear();
    std::vector<CaptureSource> sources;
    if (kind == kCaptureKindAudio) {
        ListDriver("alsa", kind, sources, error);
        ListDriver("pulse", kind, sources, error);
    } else if (kind == kCaptureKindVideo) {
        ListDriver("v4l2", kind, sources, error);
        const char* display = std::getenv("VELMOR_CAPTURE_X11");
        // An unset or empty variable, or a libavdevice without x11grab, simply adds no source and
        // reports no error.
        if (display && *display && av_find_input_format("x11grab")) {
            CaptureSource s;
            s.kind = kind;
            s.driver = "x11grab";
            s.url = display;
            s.friendlyName = std::string("X display ") + display;
            sources.push_back(std::move(s));
        }
    }
    MakeNamesUnique(sources);
    return sources;
}

std::vector<CaptureVideoMode> CaptureSource_VideoModes(const CaptureSource& source)
{
    RegisterDevices();
    std::vector<CaptureVideoMode> modes;
    if (source.kind != kCaptureKindVideo) return modes;
    if (source.driver == "v4l2") modes = V4l2Modes(source.url);
    else if (source.driver == "x11grab") modes = X11Modes(source.url);
    // Largest first, the fastest rate first within a size.
    std::sort(modes.begin(), modes.end(), [](const CaptureVideoMode& a, const CaptureVideoMode& b) {
        const int64_t areaA = int64_t(a.width) * a.height, areaB = int64_t(b.width) * b.height;
        if (areaA != areaB) return areaA > areaB;
        if (a.width != b.width) return a.width > b.width;
        // Cross-multiplying compares rates without rounding: 30/1 against 30000/1001 is 30030
        // against 30000, so 30/1 comes first. The 64-bit products can't overflow, and AddMode's
        // positive denominators keep the direction right.
        return int64_t(a.rateNum) * b.rateDen > int64_t(b.rateNum) * a.rateDen;
    });
    return modes;
}

std::vector<CaptureControl> CaptureSource_Controls(const CaptureSource& source)
{
    std::vector<CaptureControl> controls;
    if (source.driver != "v4l2") return controls;
    const int fd = OpenNode(source.url);
    if (fd < 0) return controls;
    v4l2_queryctrl q{};
    // With this flag the driver answers with the first control whose id is above the given one,
    // here above 0, and writes that id into q.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    for (int guard = 0; guard < 512 && Ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0; ++guard) {
        // Buttons, strings, 64-bit values and class headings are passed over, as are controls that
        // are disabled or can't be written.
        const bool usable = !(q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) &&
                            (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN ||
                             q.type == V4L2_CTRL_TYPE_MENU);
        if (usable) {
            v4l2_control c{};
            c.id = q.id;
            // A control whose present value can't be read is left out rather than shown with a
            // made-up one.
            if (Ioctl(fd, VIDIOC_G_CTRL, &c) == 0) {
                CaptureControl control;
                control.id = q.id;
                // The name is a fixed-size array, so the length is bounded by the field as well as
                // by a NUL.
                control.name.assign(reinterpret_cast<const char*>(q.name), strnlen(reinterpret_cast<const char*>(q.name), sizeof q.name));
                control.minimum = q.minimum;
                control.maximum = q.maximum;
                // Keeps the step at 1 or more, whatever the driver reports.
                control.step = std::max(q.step, 1);
                control.defaultValue = q.default_value;
                control.value = c.value;
                controls.push_back(std::move(control));
            }
        }
        // q.id now holds the control just found; setting the flag again moves on to the next.
        // Without it the same control would be queried until the guard ran out.
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    close(fd);
    return controls;
}

bool CaptureSource_SetControl(const CaptureSource& source, uint32_t id, int32_t value)
{
    if (source.driver != "v4l2") return false;
    const int fd = OpenNode(source.url);
    if (fd < 0) return false;
    v4l2_control c{};
    c.id = id;
    c.value = value;
    // Only the driver's acceptance is reported. If it adjusted the value, that shows in the next
    // CaptureSource_Controls, as c isn't read back.
    const bool ok = Ioctl(fd, VIDIOC_S_CTRL, &c) == 0;
    close(fd);
    return ok;
}

}  // namespace velmor
