/*
 * Keeps the program's single message log and serialises its writing and reading across threads.
 * Log_Init opens the file and writes its header; after that Log_Write formats the message before
 * taking the lock, then numbers, times and appends the line under it, until Log_Kill adds the
 * closing banner and closes the file. Text reaches the file through AppendLocked alone, which
 * drops it while the file is closed. Log_Init calls Log_Append with the lock already held, so the
 * lock must be re-entrant.
 */
#include "foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "foundation/AppVersion.h"
#include "foundation/CritSection.h"
#include "foundation/FileStream.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "platform/folders/Folders.h"
#include "platform/text/WideFormat.h"

namespace velmor {
namespace {

static_assert(std::endian::native == std::endian::little, "the file holds UTF-16 little-endian");

// Longest caller name kept, and a line buffer that holds every field at its longest.
constexpr size_t kMethodChars = 255;
constexpr size_t kLineChars = kLogMessageChars + kMethodChars + 160;
// The closing banner is written as if from this line of the log module.
constexpr int32_t kClosingSourceLine = 211;
constexpr const char16_t* kClosingBanner =
    u"                                        \r\n****************************************\r\n"
    u"********      Closing log       ********\r\n****************************************\r\n";

struct LogState {
    std::atomic<bool> on{false};
    std::atomic<int32_t> level{1};
    CCritSection lock;  // serialises the file, the line number and the time of the last line
    CFileStream file;
    double startTime = 0;
    double lastLine = 0;  // seconds after startTime
    int32_t lineNumber = 0;
};

LogState& State()
{
    static LogState state;
    return state;
}

// Returns the number of characters now in the buffer, without the terminator. A negative result
// from the formatter gives no length, so the text left in the buffer is counted instead; a result
// at or above capacity is cut to capacity - 1.
int FormatFixed(char16_t* buffer, size_t capacity, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = Wide_FormatV(buffer, capacity, format, args);
    va_end(args);
    if (n < 0) {
        n = 0;
        while (size_t(n) + 1 < capacity && buffer[n]) ++n;
    }
    return size_t(n) < capacity ? n : int(capacity - 1);
}

// UTF-8 to UTF-16 into a fixed buffer, cut at a whole character; ill-formed bytes
// become U+FFFD.
void Utf8ToFixed(const char* text, char16_t* out, size_t capacity)
{
    size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        uint32_t c = *p++;
        int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0x80 && more == 0) c = 0xFFFD;
        else if (more) {
            // Keeps the payload bits of the lead byte. E2 82 AC has two followers: E2 & 0x0F is 2,
            // then c becomes 0x82, then 0x20AC.
            c &= 0x3F >> more;
            int i = 0;
            // Stops at the first byte that is not a continuation, the terminator included, so a
            // sequence cut short neither runs past the end nor swallows the next character.
            for (; i < more && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
            bool overlong = (more == 2 && c < 0x800) || (more == 3 && c < 0x10000);
            if (i < more || overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        }
        size_t units = c >= 0x10000 ? 2 : 1;
        if (n + units >= capacity) break;
        if (units == 2) {
            // U+1F600 leaves 0xF600 after the subtraction, giving D83D and DE00.
            out[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = char16_t(c);
        }
    }
    out[n] = 0;
}

// The caller must hold the lock. Seeking each time is needed because Log_ReadText moves the
// position in the same file.
void AppendLocked(LogState& s, const char16_t* text, size_t count)
{
    if (count == 0 || s.file.SeekToEnd() < 0) return;
    s.file.Write(text, count * sizeof(char16_t));  // a failed write loses the text
}

void Append(const CStr& text) { Log_Append(std::u16string_view(text.GetString(), size_t(text.GetLength()))); }

// Width counts the text as passed, so a %s filled in later can make the line longer than width.
CStr PadTo(const char16_t* text, int width)
{
    CStr line(text);
    while (line.GetLength() < width) line.AppendChar(u' ');
    line.AppendSz(u"\r\n");
    return line;
}

CStr Repeat(char16_t c, int count)
{
    CStr line;
    for (int i = 0; i < count; ++i) line.AppendChar(c);
    line.AppendSz(u"\r\n");
    return line;
}

void WriteBanner(const char16_t* product, const char16_t* bannerText, int32_t level, bool testMode)
{
    const CStr stars = Repeat(u'*', 80);
    const CStr blank = PadTo(u"**", 80);
    CStr layout = stars + stars + blank + PadTo(u"** Log file for %s Version %s %s", 80) + blank + blank +
                  PadTo(u"** Started %s", 80) + blank + PadTo(u"** Log Level %d     %s", 80) + blank + stars +
                  stars;
    CStr banner;
    // The six arguments must follow the order of the conversions in layout. The temporaries behind
    // GetString live until the whole statement ends, after Format has returned.
    banner.Format(layout, product, FormatVersion(GetAppVersion()).GetString(), bannerText ? bannerText : u"",
                  FormatTime64(int64_t(std::time(nullptr)), u"%A, %B %d, %Y at %X").GetString(), level,
                  testMode ? u"** TESTMODE **" : u"");
    Append(banner);
    Append(CStr(u"\r\n"));
}

void WriteSystemInfo()
{
    const CStr rule = Repeat(u'-', 52);
    const CStr gap = PadTo(u"--", 52);
    const CStr item = PadTo(u"-- %s", 52);
    CStr layout = rule + gap + PadTo(u"-- SYSTEM INFO", 52) + gap + item + gap + item + gap + item + gap + item;
    CStr block;
    block.Format(layout, SysInfo_GetOsText().GetString(), SysInfo_GetProcessorText().GetString(),
                 SysInfo_GetProcessorIdText().GetString(), SysInfo_GetBiosText().GetString());
    // A machine that tells nothing of its video BIOS gets no line for it.
    const CStr videoBios = SysInfo_GetVideoBiosText();
    if (!videoBios.IsEmpty()) {
        CStr line;
        line.Format(item, videoBios.GetString());
        block += line;
    }
    CStr memory;
    memory.Format(gap + item + gap, SysInfo_GetMemoryText().GetString());
    block += memory;
    Append(block);
    for (char16_t letter = u'c'; letter <= u'y'; ++letter) {
        CStr drive = SysInfo_GetDriveText(letter);
        // Joined rather than formatted, so a percent sign in the drive text stays as it is.
        if (!drive.IsEmpty()) Append(u"-- " + drive + u"\r\n");
    }
    Append(rule + u"\r\n\r\n");
}

}  // namespace

bool Log_Init(bool on, int32_t level, const char16_t* makerFolder, const char16_t* productFolder,
              const char16_t* bannerText, bool testMode)
{
    LogState& s = State();
    const double now = SysTimer_GetSeconds();  // never under the log lock: see Log_Write
    CCritLock lock(s.lock);
    s.file.Close();
    s.on = on;
    s.level = level <= 1 ? 1 : level >= 9 ? 9 : level;
    s.startTime = now;
    s.lastLine = 0;
    s.lineNumber = 0;
    // Log_Write does not test the on flag; when logging is off its lines are dropped because the
    // file was closed above.
    if (!on) return true;

    CStr folder;
    folder.Format(u"%s/%s/%s/%s", CStr(Folder_Get(FolderKind::Documents).c_str()).GetString(),
                  makerFolder ? makerFolder : u"", productFolder ? productFolder : u"", u"LogFiles");
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.ToUtf8()), error);
    if (error) return false;
    if (!s.file.Open(folder + u"/LogFile.txt", kOpenReadWrite | kOpenCreateAlways | kOpenDenyWrite | kOpenOwnFile, false))
        return false;

    static const char16_t kByteOrderMark[] = {0xFEFF, 0};
    // Must come first, so that the mark fills bytes 0 and 1. The array's closing zero ends the
    // view and is not written.
    Log_Append(kByteOrderMark);
    WriteBanner(productFolder ? productFolder : u"", bannerText, s.level, testMode);
    WriteSystemInfo();
    return true;
}

bool Log_Kill()
{
    LogState& s = State();
    // Called before the lock is taken, since Log_Write reads the clock first. Level 1 passes every
    // configured level, and as a %s argument the banner is not read as a format.
    if (s.on) Log_Write(1, "Log_Kill", kClosingSourceLine, u"%s", kClosingBanner);
    CCritLock lock(s.lock);
    s.file.Close();
    s.on = false;
    return true;
}

bool Log_IsOn()
{
    LogState& s = State();
    return s.on && s.level > 0;
}

void Log_Write(int32_t level, const char* method, int32_t line, const char16_t* format, ...)
{
    LogState& s = State();
    if (level > s.level) return;

    char16_t message[kLogMessageChars + 1] = {};
    va_list args;
    va_start(args, format);
    Wide_FormatV(message, kLogMessageChars + 1, format, args);
    va_end(args);
    char16_t methodText[kMethodChars + 1];
    Utf8ToFixed(method, methodText, kMethodChars + 1);
    char16_t levelText[16];
    FormatFixed(levelText, 16, u"L%d", level);
    // The clock is read before the log lock is taken, so that code holding the clock's
    // lock may still log.
    const double now = SysTimer_GetSeconds();

    CCritLock lock(s.lock);
    // Threads read the clock before waiting for the lock, so elapsed can be below lastLine, or
    // below zero after a new Log_Init. The clamp turns a negative time into 0, and the gap test
    // below then adds no empty line.
    double elapsed = now - s.startTime;
    // Whole milliseconds, bounded so that the minutes fit their field.
    int64_t ms = std::llround(std::clamp(elapsed, 0.0, 1e12) * 1000.0);
    char16_t timeText[32];
    // Minutes, seconds and milliseconds: 75.25 s is 75250 ms and prints as 01:15:250.
    FormatFixed(timeText, 32, u"%02d:%02d:%03d", int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000));
    // Counted under the lock, so the numbers rise in file order.
    ++s.lineNumber;
    const char16_t* prefix = elapsed - s.lastLine > 1.5 ? u"\r\n" : u"";
    char16_t text[kLineChars];
    int n = FormatFixed(text, kLineChars, u"%s(%d)[%s] (%s) :%s\t Line: %d\t %s \r\n", prefix, s.lineNumber,
                        timeText, levelText, methodText, line, message);
    AppendLocked(s, text, size_t(n));
    s.lastLine = elapsed;
}

void Log_Append(std::u16string_view text)
{
    LogState& s = State();
    CCritLock lock(s.lock);
    AppendLocked(s, text.data(), text.size());
}

int64_t Log_GetSize()
{
    LogState& s = State();
    CCritLock lock(s.lock);
    return s.file.GetLength();
}

void Log_ReadText(CStr& text, int64_t first, int64_t end)
{
    LogState& s = State();
    CCritLock lock(s.lock);
    text.Empty();
    if (first < 0) first = 0;
    end = std::min(end, s.file.GetLength());
    if (end <= first || !s.file.SeekTo(first)) return;
    // Half a character at the end is left out: first 2 and end 9 give 3 characters. The cap keeps
    // the doubled count within an int.
    const int chars = int(std::min<int64_t>((end - first) / 2, INT32_MAX / 2));
    char16_t* buffer = text.GetBuffer(chars);
    const int got = int(s.file.Read(buffer, size_t(chars) * 2) / 2);
    int length = 0;
    while (length < got && buffer[length]) ++length;
    text.SetLength(length);
}

}  // namespace velmor
