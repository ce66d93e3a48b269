/*
 * Walks AMF0 script data value by value and picks out a few numbers without building a tree.
 * FlvScript_ReadMetaData checks the script's name, then starts CAmfWalk::Value at depth 0, which
 * calls itself for the contents of objects and arrays. Numbers that are direct members of an
 * outermost ECMA array go to Take, which writes straight into the caller's values. The position
 * never passes the end, so Left cannot wrap around, and each read relies on that.
 */
#include "media/FlvScript.h"

#include <cmath>
#include <cstring>
#include <string>

namespace velmor {
namespace {

enum : uint8_t {
    kAmfNumber = 0,
    kAmfBoolean = 1,
    kAmfString = 2,
    kAmfObject = 3,
    kAmfNull = 5,
    kAmfUndefined = 6,
    kAmfEcmaArray = 8,
    kAmfObjectEnd = 9,
    kAmfStrictArray = 10,
    kAmfDate = 11,
    kAmfUnsupported = 13,
};

// Room of the script's name and of every other string, terminating zero included.
constexpr uint32_t kNameRoom = 11;
constexpr uint32_t kStringRoom = 256;

int32_t RoundedPixels(double v)
{
    // Zero stands for an unusable size. The upper bound keeps the rounded result within int32;
    // 639.6 becomes 640.
    if (!std::isfinite(v) || v <= 0.0 || v >= 2147483647.0) return 0;
    return int32_t(std::lround(v));
}

int32_t Rate(double v)
{
    // Infinity gives 0 like NaN, whereas a finite value too large for int32 is held at the
    // maximum. Fractions are cut off: 128.9 gives 128.
    if (!std::isfinite(v) || v <= 0.0) return 0;
    return v >= 2147483647.0 ? 2147483647 : int32_t(v);
}

class CAmfWalk {
public:
    CAmfWalk(const uint8_t* data, size_t size, FlvMetaValues& values) : m_data(data), m_size(size), m_values(values) {}

    size_t Left() const { return m_size - m_pos; }

    // A string by the script's one rule: a length below the room is followed by its
    // bytes; a longer one is skipped and fails, as do bytes past the end.
    bool ReadString(uint32_t room, std::string* out)
    {
        uint32_t length = 0;
        if (Left() >= 2) {
            length = uint32_t(m_data[m_pos]) << 8 | m_data[m_pos + 1];
            m_pos += 2;
        }
        // The room counts a terminating zero, so room 11 admits at most 10 bytes, exactly the
        // length of "onMetaData".
        if (length >= room || length > Left()) {
            m_pos += length < Left() ? length : Left();
            return false;
        }
        if (out) out->assign(reinterpret_cast<const char*>(m_data + m_pos), length);
        m_pos += length;
        return true;
    }

    bool Skip(size_t n)
    {
        if (Left() < n) {
            m_pos = m_size;
            return false;
        }
        m_pos += n;
        return true;
    }

    bool ReadObjectEnd()
    {
        // The marker is consumed only when present; otherwise the container counts as damaged and
        // the whole walk ends.
        if (Left() < 1 || m_data[m_pos] != kAmfObjectEnd) return false;
        ++m_pos;
        return true;
    }

    // One value; false ends the whole walk. name is the member name of a value at
    // depth 1, else null.
    bool Value(int32_t depth, const std::string* name)
    {
        // The depth limit bounds the recursion, and with it the stack that nested containers can
        // use.
        if (depth > kFlvScriptMaxDepth || Left() < 1) return false;
        const uint8_t type = m_data[m_pos++];
        switch (type) {
        case kAmfNumber: {
            if (Left() < 8) return false;
            uint64_t bits = 0;
            // The double is stored high byte first, so shifting builds its bits on any host: 0x40,
            // 0x59 and six zero bytes give 100.0.
            for (int i = 0; i < 8; ++i) bits = bits << 8 | m_data[m_pos + size_t(i)];
            m_pos += 8;
            double v;
            std::memcpy(&v, &bits, sizeof v);
            // Nested ECMA arrays pass member names too, so the depth test keeps an inner "width"
            // from replacing the outer one.
            if (depth == 1 && name) Take(*name, v);
            return true;
        }
        case kAmfBoolean: return Skip(1);
        case kAmfString: return ReadString(kStringRoom, nullptr);
        case kAmfObject:
            while (Left() >= 2) {
                // Member names are not needed here, so they are skipped at any length. An empty
                // name announces the end marker.
                const size_t length = size_t(m_data[m_pos]) << 8 | m_data[m_pos + 1];
                m_pos += 2;
                if (length == 0) break;
                if (!Skip(length) || !Value(depth + 1, nullptr)) return false;
            }
            return ReadObjectEnd();
        case kAmfEcmaArray: {
            // The array's stated count is passed over; an empty member name ends the list instead.
            if (!Skip(4)) return false;
            std::string member;
            while (Left() >= 2) {
                if (!ReadString(kStringRoom, &member) || member.empty()) break;
                if (!Value(depth + 1, &member)) return false;
            }
            return ReadObjectEnd();
        }
        case kAmfStrictArray: {
            if (Left() < 4) return false;
            uint32_t count = 0;
            for (int i = 0; i < 4; ++i) count = count << 8 | m_data[m_pos + size_t(i)];
            m_pos += 4;
            // Every value takes at least its type byte, so the bytes bound the count.
            for (uint32_t i = 0; i < count && Left() >= 1; ++i)
                if (!Value(depth + 1, nullptr)) return false;
            return true;
        }
        case kAmfNull:
        case kAmfUndefined:
        case kAmfUnsupported: return true;
        case kAmfDate: return Skip(10);
        default: return true;
        }
    }

private:
    // A repeated name overwrites the earlier value. The flags are set even when the number was
    // unusable and stored as 0, so they tell that the script carried the member, not that its
    // value is usable.
    void Take(const std::string& name, double v)
    {
        if (name == "duration") {
            m_values.duration = std::isfinite(v) && v > 0.0 ? v : 0.0;
            m_values.hasDuration = true;
        } else if (name == "width") {
            m_values.width = RoundedPixels(v);
            m_values.hasWidth = true;
        } else if (name == "height") {
            m_values.height = RoundedPixels(v);
            m_values.hasHeight = true;
        } else if (name == "framerate") {
            m_values.frameRate = std::isfinite(v) && v > 0.0 && v < 1e9 ? float(v) : 0.0f;
            m_values.hasFrameRate = true;
        } else if (name == "audiodatarate") {
            m_values.audioDataRate = Rate(v);
        } else if (name == "videodatarate") {
            m_values.videoDataRate = Rate(v);
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    FlvMetaValues& m_values;
};

}  // namespace

bool FlvScript_ReadMetaData(const uint8_t* data, size_t size, FlvMetaValues& values)
{
    if (!data || size < 1 || data[0] != kAmfString) return false;
    CAmfWalk walk(data + 1, size - 1, values);
    std::string name;
    if (!walk.ReadString(kNameRoom, &name) || name != "onMetaData") return false;
    // The result is not needed, because whatever was taken before a failure is already in values.
    walk.Value(0, nullptr);
    return true;
}

}  // namespace velmor
