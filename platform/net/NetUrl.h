// Web addresses in the form the HTTP layer sends them: bytes that may not stand in a
// request target percent-encoded, dot segments resolved, the fragment dropped, and the
// address split into scheme, host, port and path.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

struct NetUrlParts {
    std::string scheme;  // "http" or "https"
    std::string host;    // an IPv6 address keeps its brackets
    int port = 0;        // 0 when the address names none
    std::string path;    // path and query, percent-encoded; at least "/"
};

// Splits an absolute http or https address given in UTF-8. Controls, space, non-ASCII
// bytes, the characters <>"`{}|\^ and a "%" that starts no escape are percent-encoded
// in the path and query; existing escapes are kept as they are, so a signed address
// survives. A user name and password are dropped. False for another scheme or a
// malformed address.
bool NetUrl_Crack(std::string_view url, NetUrlParts& parts);

}  // namespace velmor
