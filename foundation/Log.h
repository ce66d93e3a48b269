// The message log: a UTF-16 text file in the user's documents folder, for support. It
// starts with a banner, the system description and the drives, then holds one line per
// Log_Write. Off unless the program was started with a level from 1 to 9.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/Str.h"

namespace velmor {

// Longest message of one line, in characters; longer ones are cut.
inline constexpr int kLogMessageChars = 2048;

// Module init. Closes a log left open, then, when on, creates
// "<documents>/<maker>/<product>/LogFiles/LogFile.txt" anew and writes its header. The
// level is clamped to 1..9. False only when logging is on and the folders or the file
// cannot be created.
bool Log_Init(bool on, int32_t level, const char16_t* makerFolder, const char16_t* productFolder,
              const char16_t* bannerText, bool testMode);

// Writes the closing banner when the log is on and closes the file. Always true.
bool Log_Kill();

// Whether logging is on: callers test it before building a line.
bool Log_IsOn();

// Writes one line when level is at most the configured level: the running number, the
// time since the log opened, the level, the caller's "Class::Method" (UTF-8) and source
// line, and the message formatted from a wide printf-style format. Callable from any
// thread; makes no heap calls of its own. A line written more than 1.5 s after the
// previous one is preceded by an empty line.
void Log_Write(int32_t level, const char* method, int32_t line, const char16_t* format, ...);

// Appends text at the end of the file; nothing while the file is closed.
void Log_Append(std::u16string_view text);

// The size of the file in bytes; 0 while it is closed.
int64_t Log_GetSize();

// The text between two byte offsets of the file (the byte-order mark takes bytes 0 and
// 1), up to its first zero character; empty when end is not above first. The range is
// cut to the bytes the file holds.
void Log_ReadText(CStr& text, int64_t first, int64_t end);

}  // namespace velmor
