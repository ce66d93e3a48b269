/*
 * Formats UTF-16 text in the manner of printf. Run walks the format once, collects each conversion
 * in a Spec and writes through a Sink, which counts every unit but stores only those that fit. One
 * pass therefore serves both for measuring, with a null buffer, and for writing. Numbers go
 * through the narrow snprintf and are widened, while characters, strings and pointers are padded
 * here. The result is the full length without the terminator, even when the buffer was too small,
 * or -1 on failure.
 */
#include "platform/text/WideFormat.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/text/WideText.h"

namespace velmor {
namespace {

// A capacity of 4 given "hello" stores h, e, l and a terminator, and Finish returns 5.
class Sink {
public:
    Sink(char16_t* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    void Put(char16_t c)
    {
        // The + 1 keeps the last place free for the terminator.
        if (m_buffer && m_count + 1 < m_capacity) m_buffer[m_count] = c;
        ++m_count;
    }
    void PutAscii(const char* s, size_t n)
    {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a
        // wrong unit.
        for (size_t i = 0; i < n; ++i) Put(char16_t(static_cast<unsigned char>(s[i])));
    }
    void Pad(int n, char16_t c)
    {
        for (int i = 0; i < n; ++i) Put(c);
    }
    int Finish()
    {
        // Put never terminates the text, so Finish has to run after the last output. With a
        // capacity of 0 nothing is written.
        if (m_buffer && m_capacity) m_buffer[m_count < m_capacity ? m_count : m_capacity - 1] = 0;
        return m_count > size_t(INT32_MAX) ? -1 : int(m_count);
    }

private:
    char16_t* m_buffer;
    size_t m_capacity;
    size_t m_count = 0;
};

enum class Len { None, hh, h, l, ll, L, z, j, t };

struct Spec {
    std::string flags;
    // For width and precision -1 means not given; a precision of 0 is a real value and cuts a
    // string to nothing.
    int width = -1;
    int precision = -1;
    Len len = Len::None;
    bool wideLen = false;    // l or w: the wide form of c and s
    bool narrowLen = false;  // h: the narrow form of c and s
    char conv = 0;
};

// Pads with spaces only, so the 0 flag has no effect on text. A text longer than the width is
// written whole.
void PutPadded(Sink& sink, const Spec& spec, const char16_t* text, size_t n)
{
    bool left = spec.flags.find('-') != std::string::npos;
    int pad = spec.width > int(n) ? spec.width - int(n) : 0;
    if (!left) sink.Pad(pad, u' ');
    for (size_t i = 0; i < n; ++i) sink.Put(text[i]);
    if (left) sink.Pad(pad, u' ');
}

// Formats one numeric conversion through the narrow C formatter, which has the same
// rules for flags, width and precision.
bool PutNumber(Sink& sink, const Spec& spec, va_list& args)
{
    std::string fmt = "%" + spec.flags;
    if (spec.width >= 0) fmt += std::to_string(spec.width);
    if (spec.precision >= 0) {
        fmt += '.';
        fmt += std::to_string(spec.precision);
    }
    char conv = spec.conv;
    bool isFloat = conv == 'f' || conv == 'F' || conv == 'e' || conv == 'E' || conv == 'g' || conv == 'G' ||
                   conv == 'a' || conv == 'A';
    char local[128];
    std::string heap;
    int n;
    // The argument is fetched once, before the call, so the same value can be formatted a second
    // time. snprintf returns the length needed: 1e300 under %f takes 308 characters, more than
    // local holds, and is repeated into the heap string.
    auto run = [&](auto value, const char* len) {
        std::string f = fmt + len + conv;
        n = std::snprintf(local, sizeof local, f.c_str(), value);
        if (n >= int(sizeof local)) {
            heap.resize(size_t(n) + 1);
            std::snprintf(heap.data(), heap.size(), f.c_str(), value);
        }
    };
    if (isFloat) {
        if (spec.len == Len::L) run(va_arg(args, long double), "L");
        else run(va_arg(args, double), "");
    } else if (conv == 'd' || conv == 'i') {
        switch (spec.len) {
        // Types narrower than int arrive promoted, so they are fetched as int and cut back here:
        // %hhd of 300 prints 44.
        case Len::hh: run(int(static_cast<signed char>(va_arg(args, int))), ""); break;
        case Len::h: run(int(static_cast<short>(va_arg(args, int))), ""); break;
        case Len::l: run(va_arg(args, long), "l"); break;
        case Len::ll: case Len::L: run(va_arg(args, long long), "ll"); break;
        case Len::z: case Len::t: run(va_arg(args, ptrdiff_t), "t"); break;
        case Len::j: run(va_arg(args, intmax_t), "j"); break;
        default: run(va_arg(args, int), ""); break;
        }
    } else {
        switch (spec.len) {
        case Len::hh: run(unsigned(static_cast<unsigned char>(va_arg(args, unsigned))), ""); break;
        case Len::h: run(unsigned(static_cast<unsigned short>(va_arg(args, unsigned))), ""); break;
        case Len::l: run(va_arg(args, unsigned long), "l"); break;
        case Len::ll: case Len::L: run(va_arg(args, unsigned long long), "ll"); break;
        case Len::z: case Len::t: run(va_arg(args, size_t), "z"); break;
        case Len::j: run(va_arg(args, uintmax_t), "j"); break;
        default: run(va_arg(args, unsigned), ""); break;
        }
    }
    if (n < 0) return false;
    sink.PutAscii(heap.empty() ? local : heap.c_str(), size_t(n));
    return true;
}

int Run(Sink& sink, const char16_t* format, va_list argsIn)
{
    if (!format) return sink.Finish();
    va_list args;
    // PutNumber takes the list by reference and must advance the one used here. Where va_list is
    // an array type, the parameter has decayed to a pointer and could not bind, so a local copy is
    // needed.
    va_copy(args, argsIn);
    const char16_t* p = format;
    bool ok = true;
    while (ok && *p) {
        if (*p != u'%') { sink.Put(*p++); continue; }
        ++p;
        if (*p == u'%') { sink.Put(u'%'); ++p; continue; }
        Spec spec;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') spec.flags += char(*p++);
        if (*p == u'*') {
            int w = va_arg(args, int);
            // A negative width from * means left alignment: -8 acts as the flag - with width 8.
            if (w < 0) { spec.flags += '-'; w = -w; }
            spec.width = w;
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            // Reading stops once the value reaches 100000, so a width written in the format is at
            // most 999999. A seventh digit is then taken for the conversion and refused.
            long w = 0;
            while (*p >= u'0' && *p <= u'9' && w < 100000) w = w * 10 + (*p++ - u'0');
            spec.width = int(w);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                int pr = va_arg(args, int);
                // A negative precision from * counts as not given.
                spec.precision = pr < 0 ? -1 : pr;
                ++p;
            } else {
                // A point without digits means precision 0.
                long pr = 0;
                while (*p >= u'0' && *p <= u'9' && pr < 100000) pr = pr * 10 + (*p++ - u'0');
                spec.precision = int(pr);
            }
        }
        // Length modifiers, including the wide run time's I64, I32 and I.
        if (p[0] == u'h' && p[1] == u'h') { spec.len = Len::hh; p += 2; }
        else if (*p == u'h') { spec.len = Len::h; spec.narrowLen = true; ++p; }
        else if (p[0] == u'l' && p[1] == u'l') { spec.len = Len::ll; p += 2; }
        else if (*p == u'l' || *p == u'w') { spec.len = Len::l; spec.wideLen = true; ++p; }
        else if (*p == u'L') { spec.len = Len::L; ++p; }
        else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') { spec.len = Len::ll; p += 3; }
        else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') { spec.len = Len::None; p += 3; }
        else if (*p == u'I' || *p == u'z') { spec.len = Len::z; ++p; }
        else if (*p == u'j') { spec.len = Len::j; ++p; }
        else if (*p == u't') { spec.len = Len::t; ++p; }
        char16_t conv = *p;
        // Catches a format that ends inside a conversion, and keeps the cast to char below
        // lossless.
        if (conv == 0 || conv > 0x7F) { ok = false; break; }
        spec.conv = char(conv);
        ++p;
        switch (spec.conv) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            ok = PutNumber(sink, spec, args);
            break;
        case 'c': case 'C': {
            char16_t c = char16_t(va_arg(args, int));
            // %C and %hc keep only the low byte; %c and %lc pass the whole unit.
            if (spec.conv == 'C' || spec.narrowLen) c = char16_t(static_cast<unsigned char>(c));
            PutPadded(sink, spec, &c, 1);
            break;
        }
        case 's': case 'S': {
            // In this wide formatter %s takes wide text unless h is given, and %S takes narrow
            // text unless l or w is given.
            bool narrow = spec.conv == 'S' ? !spec.wideLen : spec.narrowLen;
            if (narrow) {
                const char* s = va_arg(args, const char*);
                std::u16string text = Wide_FromAnsi(s ? std::string_view(s) : std::string_view("(null)"));
                size_t n = text.size();
                // The precision counts UTF-16 units after the conversion, not bytes of the source.
                if (spec.precision >= 0 && size_t(spec.precision) < n) n = size_t(spec.precision);
                PutPadded(sink, spec, text.data(), n);
            } else {
                const char16_t* s = va_arg(args, const char16_t*);
                if (!s) s = u"(null)";
                size_t n = 0;
                while (s[n] && (spec.precision < 0 || n < size_t(spec.precision))) ++n;
                PutPadded(sink, spec, s, n);
            }
            break;
        }
        case 'p': {
            char local[32];
            // Gives sixteen upper-case digits without a 0x prefix, whatever the pointer size; only
            // the width and the - flag change the output.
            int n = std::snprintf(local, sizeof local, "%016llX",
                                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
            std::u16string text(local, local + n);
            PutPadded(sink, spec, text.data(), text.size());
            break;
        }
        default:
            ok = false;  // %n and unknown conversions are refused
            break;
        }
    }
    va_end(args);
    // The buffer is terminated after a failure too and keeps what was written before the bad
    // conversion, although the result is -1.
    int n = sink.Finish();
    return ok ? n : -1;
}

}  // namespace

int Wide_FormatCountV(const char16_t* format, va_list args)
{
    // With a null buffer the sink only counts; add one for the terminator when sizing a buffer
    // from the result.
    Sink sink(nullptr, 0);
    return Run(sink, format, args);
}

int Wide_FormatV(char16_t* buffer, size_t capacity, const char16_t* format, va_list args)
{
    Sink sink(buffer, capacity);
    return Run(sink, format, args);
}

}  // namespace velmor
