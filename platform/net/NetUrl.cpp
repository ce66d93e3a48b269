/*
 * Turns the text of a web address into the parts a request needs. The fragment is cut off first,
 * then the path and query are percent-encoded, and libcurl's URL parser takes the result apart and
 * checks it. Small owners release what libcurl allocates on every way out.
 */
#include "platform/net/NetUrl.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmor {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Tests the low and high ranges first, so a zero byte never reaches strchr, which would match it
// to the list's terminator.
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7F || std::strchr("<>\"`{}|\\^", c) != nullptr; }

// Encodes what may not appear in a request target; escapes already there stay.
void AppendEncoded(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A percent sign counts as an escape when two hex digits follow: "%2F" passes through
        // unchanged, while "%zz" becomes "%25zz".
        bool escape = c == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]);
        if (NeedsEscape(c) || (c == '%' && !escape)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
}

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct TextFree {
    void operator()(char* p) const { curl_free(p); }
};

// A part of the parsed address; false when the address has none.
bool GetPart(CURLU* url, CURLUPart part, std::string& out)
{
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return false;
    std::unique_ptr<char, TextFree> text(raw);
    out = text.get();
    return true;
}

}  // namespace

bool NetUrl_Crack(std::string_view url, NetUrlParts& parts)
{
    url = url.substr(0, url.find('#'));
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    size_t pathStart = url.find_first_of("/?", schemeEnd + 3);
    if (pathStart == std::string_view::npos) pathStart = url.size();

    std::string encoded(url.substr(0, pathStart));
    AppendEncoded(encoded, url.substr(pathStart));

    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK) return false;

    // Filled apart from the caller's parts, which stay untouched when a later check fails.
    NetUrlParts out;
    if (!GetPart(parsed.get(), CURLUPART_SCHEME, out.scheme) || (out.scheme != "http" && out.scheme != "https"))
        return false;
    if (!GetPart(parsed.get(), CURLUPART_HOST, out.host) || out.host.empty()) return false;
    std::string text;
    if (GetPart(parsed.get(), CURLUPART_PORT, text)) out.port = std::atoi(text.c_str());
    if (!GetPart(parsed.get(), CURLUPART_PATH, out.path) || out.path.empty()) out.path.assign(1, '/');
    if (GetPart(parsed.get(), CURLUPART_QUERY, text)) {
        out.path += '?';
        out.path += text;
    }
    parts = std::move(out);
    return true;
}

}  // namespace velmor
