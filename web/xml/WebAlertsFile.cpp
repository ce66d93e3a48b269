/*
 * Selects from the alerts file what concerns this program. WebAlerts_ParseFile parses the bytes,
 * walks the nodes under the root and hands each to ReadAlert or ReadVersion by its name. Those two
 * return false for an entry that is malformed or meant for someone else, and such an entry is
 * dropped without failing the file. A true result can therefore come with both lists empty.
 */
#include "web/xml/WebAlertsFile.h"

#include <algorithm>
#include <string>

#include "web/xml/CXmlParser.h"

namespace velmor {
namespace {

bool StartsNoCase(const CStr& text, const char16_t* prefix)
{
    const CStr head = text.Left(int(std::char_traits<char16_t>::length(prefix)));
    return head.CompareNoCase(prefix) == 0;
}

// Pages open by themselves: only web addresses are ever taken.
bool IsWebAddress(const CStr& address)
{
    // The prefixes are 8 and 7 characters long, so a bare scheme with nothing behind it is
    // refused.
    return (StartsNoCase(address, u"https://") && address.GetLength() > 8) ||
           (StartsNoCase(address, u"http://") && address.GetLength() > 7);
}

int Base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

bool ReadAlert(int32_t index, XmlNodeArray* root, uint32_t appVersion, WebAlert& alert)
{
    if (!CXmlParser::GetChildValue(index, root, u"URL", 1, alert.address) || alert.address.IsEmpty()) return false;
    if (!IsWebAddress(alert.address)) return false;
    CStr value;
    // A missing date is accepted and stays 0/0/0, but one that is present and does not parse drops
    // the alert.
    if (CXmlParser::GetChildValue(index, root, u"Date", 1, value) && !WebAlerts_ParseDate(value, alert.date)) return false;
    bool anyPair = false;
    // Targets restricts the alert only if a whole pair could be read from it: "[4.2]" drops it for
    // version 3.1, while a text without any pair leaves it open to every version.
    if (CXmlParser::GetChildValue(index, root, u"Targets", 1, value) && !WebAlerts_PairListed(value, appVersion, anyPair) &&
        anyPair)
        return false;
    // Checked after Targets and stronger than it: a version listed in both does not get the alert.
    if (CXmlParser::GetChildValue(index, root, u"XTargets", 1, value) && WebAlerts_PairListed(value, appVersion, anyPair))
        return false;
    return true;
}

// May leave record half filled when it returns false, so the caller uses a fresh one for each node
// and discards it on failure.
bool ReadVersion(int32_t index, XmlNodeArray* root, const CStr& reactor, WebVersionRecord& record)
{
    CStr reactors;
    if (!CXmlParser::GetChildValue(index, root, u"Reactors", 1, reactors)) return false;
    bool ours = false;
    int position = 0;
    while (!ours && position >= 0) {
        CStr token = reactors.Tokenize(u",", position);
        token.Trim();
        // Empty tokens are passed over, so stray commas match nothing, not even an empty channel
        // name.
        ours = !token.IsEmpty() && token.CompareNoCase(reactor.GetString()) == 0;
    }
    if (!ours) return false;
    if (!CXmlParser::GetChildValue(index, root, u"URL", 1, record.address)) return false;
    CStr version;
    if (!CXmlParser::GetChildValue(index, root, u"Version", 1, version)) return false;
    if (!WebAlerts_ParseVersion(version, record.version)) return false;
    // Only a record signed for the update's check counts.
    CStr signature;
    if (!CXmlParser::GetChildValue(index, root, u"Signature", 1, signature)) return false;
    // This tests the form alone, and the bytes travel on in the record. 64 bytes take 88
    // characters of base64, the last two of them "=". A line break inside the text has become a
    // space by now and fails the decoding.
    if (!WebAlerts_DecodeBase64(signature, record.signature) || record.signature.size() != kWebVersionSignatureBytes)
        return false;
    // Read without cleaning, so the line breaks of the description are kept. It is the one
    // optional part of a record.
    if (!CXmlParser::GetChildValue(index, root, u"Description", 0, record.description)) record.description = CStr();
    return true;
}

}  // namespace

// Empty text succeeds with no bytes, so a caller that expects a length must check it. After a
// failure bytes may hold the groups decoded so far.
bool WebAlerts_DecodeBase64(const CStr& text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const int length = text.GetLength();
    if (length % 4 != 0) return false;
    for (int i = 0; i < length; i += 4) {
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char16_t c = text.GetAt(i + k);
            // Padding is accepted only as the third or fourth character of the last group;
            // anywhere else "=" has no value and fails below.
            if (c == u'=' && i + 4 == length && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding) return false;  // data after padding
            values[k] = Base64Value(c);
            if (values[k] < 0) return false;
        }
        // Four 6-bit values make 24 bits, and each padding character takes one byte off the end:
        // "QUI=" gives 0x414200 and stores 0x41 and 0x42.
        const uint32_t group = uint32_t(values[0]) << 18 | uint32_t(values[1]) << 12 | uint32_t(values[2]) << 6 | uint32_t(values[3]);
        bytes.push_back(uint8_t(group >> 16));
        if (padding < 2) bytes.push_back(uint8_t(group >> 8));
        if (padding < 1) bytes.push_back(uint8_t(group));
    }
    return true;
}

bool WebAlerts_ParseFile(std::span<const uint8_t> bytes, uint32_t appVersion, const CStr& reactor, WebAlertsFile& out)
{
    out = WebAlertsFile();
    int32_t ok = 0;
    CXmlParser parser(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ok);
    if (!ok) return false;
    XmlNodeArray* root = CXmlParser::FindNode(&parser, u"VelmorPCUserAlerts");
    if (!root || root->GetCount() < 1) return false;
    // Attributes of the root count too, as they share the array with its child elements. With 250
    // nodes this reads 250, and the loop stops after 100.
    out.nodes = root->GetCount();
    const int32_t count = std::min(out.nodes, kWebAlertsMaxNodes);
    for (int32_t i = 0; i < count; ++i) {
        const CStr& name = (*root)[i].name;
        if (name.CompareNoCase(u"Alert") == 0) {
            WebAlert alert;
            if (ReadAlert(i, root, appVersion, alert)) out.alerts.push_back(alert);
        } else if (name.CompareNoCase(u"LatestVersion") == 0) {
            WebVersionRecord record;
            if (ReadVersion(i, root, reactor, record)) out.versions.push_back(record);
        }
    }
    return true;
}

}  // namespace velmor
