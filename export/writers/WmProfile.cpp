/*
 * Reads a profile document from memory into plain stream records. WmProfile_Parse brings the text
 * to UTF-8, checks its size and nesting, lets TinyXML build the tree and passes each streamconfig
 * element to ReadStream. The small attribute readers never fail: a missing or malformed value
 * becomes empty, zero or the given fallback. Success therefore means that a stream of a known kind
 * was found, not that its numbers are sensible.
 */
#include "export/writers/WmProfile.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Str.h"
#include "web/xml/XmlGuard.h"

namespace velmor {

namespace {

constexpr const char* kMajorAudio = "{73647561-0000-0010-8000-00AA00389B71}";
constexpr const char* kMajorVideo = "{73646976-0000-0010-8000-00AA00389B71}";

// A null element counts as one without the attribute, and both give an empty string.
std::string Attr(const TiXmlElement* e, const char* name)
{
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? std::string(v) : std::string();
}

// A whole decimal number; fallback when missing or not a number.
int64_t Number(const TiXmlElement* e, const char* name, int64_t fallback = 0)
{
    const std::string text = Attr(e, name);
    if (text.empty()) return fallback;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be consumed, so "12ab" gives the fallback, as does a number too large
    // for long long.
    return errno == 0 && end && *end == 0 ? int64_t(v) : fallback;
}

// A value outside 32 bits becomes 0 rather than the nearest limit: 3000000000 reads as 0.
int32_t Small(const TiXmlElement* e, const char* name)
{
    const int64_t v = Number(e, name);
    return v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : 0;
}

// Two digits make one byte, so "0A1f" gives 10 and 31. One bad digit discards everything, while an
// odd last digit is ignored.
std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return out;
}

bool SameText(const std::string& a, const char* b)
{
    // The lengths are compared first, so a mere prefix does not match; case is ignored because
    // GUIDs are written either way.
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// The document as UTF-8 text: UTF-16 (after its byte-order mark) converted, anything else
// as it stands; false when UTF-16 text holds a NUL.
bool Utf8Of(const uint8_t* bytes, size_t size, std::string& text)
{
    // Only the little-endian mark is recognised.
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::u16string units;
        units.reserve(size / 2);
        for (size_t i = 2; i + 1 < size; i += 2) {
            const char16_t u = char16_t(bytes[i] | (bytes[i + 1] << 8));
            // The conversion below takes a terminated string and would silently stop at a NUL.
            if (u == 0) return false;
            units.push_back(u);
        }
        text = CStr(units.c_str()).ToUtf8();
        return true;
    }
    text.assign(reinterpret_cast<const char*>(bytes), size);
    return true;
}

// Whether elements nest deeper than a profile ever does (the XML reader recurses per
// level); a rough count of opening and closing tags is enough.
bool TooDeep(const std::string& text)
{
    // "<a><b/></a>" counts 1, 2, 1, 0. The seventeenth level open at once ends the scan.
    constexpr int kMaxDepth = 16;
    int depth = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '<') {
            const char next = text[i + 1];
            if (next == '/')
                --depth;
            else if (next != '!' && next != '?' && ++depth > kMaxDepth)
                return true;
        } else if (text[i] == '/' && text[i + 1] == '>') {
            // A self-closing tag was counted as an opening at its '<', so this takes it back.
            --depth;
        }
    }
    return false;
}

void ReadStream(const TiXmlElement* config, WmStreamConfig& s)
{
    const std::string major = Attr(config, "majortype");
    // Both flags stay false for any other major type, and WmProfile_Parse then drops the stream.
    s.audio = SameText(major, kMajorAudio);
    s.video = SameText(major, kMajorVideo);
    s.streamNumber = Small(config, "streamnumber");
    s.name = Attr(config, "streamname");
    s.bitRate = Number(config, "bitrate");
    s.bufferWindow = Number(config, "bufferwindow");
    s.vbr = Number(config, "vbrenabled") != 0;
    s.maxBitRate = Number(config, "bitratemax");
    s.maxBufferWindow = Number(config, "bufferwindowmax");
    if (const TiXmlElement* props = config->FirstChildElement("videomediaprops")) {
        s.maxKeyFrameSpacing = Number(props, "maxkeyframespacing");
        s.quality = Small(props, "quality");
    }
    const TiXmlElement* type = config->FirstChildElement("wmmediatype");
    // Without a media type the format fields keep their defaults, yet the stream still counts as
    // audio or video.
    if (!type) return;
    s.subtype = Attr(type, "subtype");
    s.fixedSizeSamples = Number(type, "bfixedsizesamples") != 0;
    s.temporalCompression = Number(type, "btemporalcompression") != 0;
    if (const TiXmlElement* wave = type->FirstChildElement("waveformatex")) {
        s.formatTag = Small(wave, "wFormatTag");
        s.channels = Small(wave, "nChannels");
        s.sampleRate = Small(wave, "nSamplesPerSec");
        s.avgBytesPerSec = Number(wave, "nAvgBytesPerSec");
        s.blockAlign = Small(wave, "nBlockAlign");
        s.bitsPerSample = Small(wave, "wBitsPerSample");
        s.codecData = Hex(Attr(wave, "codecdata"));
    }
    if (const TiXmlElement* header = type->FirstChildElement("videoinfoheader")) {
        s.timePerFrame = Number(header, "avgtimeperframe");
        if (const TiXmlElement* rc = header->FirstChildElement("rcsource")) {
            // The rectangle is stored as edges: left 0 and right 320 give a width of 320.
            s.sourceWidth = Small(rc, "right") - Small(rc, "left");
            s.sourceHeight = Small(rc, "bottom") - Small(rc, "top");
        }
        if (const TiXmlElement* bmp = header->FirstChildElement("bitmapinfoheader")) {
            s.width = Small(bmp, "biwidth");
            s.height = Small(bmp, "biheight");
            s.bitCount = Small(bmp, "bibitcount");
            s.compression = Attr(bmp, "bicompression");
        }
    }
}

}  // namespace

// The result points into streams, so it holds only until that vector is changed or the profile is
// destroyed.
const WmStreamConfig* WmProfile::FirstAudio() const
{
    for (const WmStreamConfig& s : streams)
        if (s.audio) return &s;
    return nullptr;
}

const WmStreamConfig* WmProfile::FirstVideo() const
{
    for (const WmStreamConfig& s : streams)
        if (s.video) return &s;
    return nullptr;
}

bool WmProfile_Parse(const uint8_t* bytes, size_t size, WmProfile& profile)
{
    // Cleared first so that no stream of an earlier document survives a failure. The name and
    // version can already be filled when the result is false.
    profile = WmProfile();
    if (!bytes || size == 0 || size > kWmProfileMaxBytes) return false;
    std::string text;
    if (!Utf8Of(bytes, size, text)) return false;
    // UTF-16 text grows by up to half in UTF-8.
    std::string padded;
    // Two bytes of UTF-16 can become three in UTF-8, hence a limit of 98304 bytes for a document
    // of 65536.
    if (!Xml_GuardText(text, kWmProfileMaxBytes * 3 / 2, padded) || TooDeep(text)) return false;
    TiXmlDocument doc;
    doc.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) return false;
    const TiXmlElement* root = doc.RootElement();
    // The root's name is compared exactly, case included.
    if (!root || std::strcmp(root->Value(), "profile") != 0) return false;
    profile.version = Number(root, "version");
    profile.name = Attr(root, "name");
    profile.description = Attr(root, "description");
    for (const TiXmlElement* c = root->FirstChildElement("streamconfig"); c; c = c->NextSiblingElement("streamconfig")) {
        WmStreamConfig s;
        ReadStream(c, s);
        if (s.audio || s.video) profile.streams.push_back(std::move(s));
    }
    return !profile.streams.empty();
}

}  // namespace velmor
