/*
 * Answers update bundle requests with fixed refusals: nothing is opened, hashed, verified or
 * unpacked, and the built-in key list is empty. Only UpdateBundle_Statement builds its answer from
 * its arguments.
 */
#include "web/UpdateBundle.h"

namespace velmor {

const char* UpdateBundle_ResultText(UpdateBundleResult) { return ""; }
std::string UpdateBundle_Statement(const std::string& versionText, const std::string& sha256Hex)
{
    // Each of the three parts ends with a line feed, the last one included: version "1.2" with
    // hash "ab" gives "VelmorPC update\n1.2\nab\n".
    return "VelmorPC update\n" + versionText + "\n" + sha256Hex + "\n";
}
int UpdateBundle_Open(const std::string&) { return -1; }
bool UpdateBundle_HashHex(int, std::string*) { return false; }
UpdateBundleResult UpdateBundle_Verify(int, const std::string&, const std::vector<uint8_t>&,
                                       const std::vector<UpdateKey>&)
{
    return UpdateBundleResult::BadSignature;
}
UpdateBundleResult UpdateBundle_CheckArchive(int) { return UpdateBundleResult::BadArchive; }
UpdateBundleResult UpdateBundle_CheckArchiveBytes(const uint8_t*, size_t) { return UpdateBundleResult::BadArchive; }
UpdateBundleResult UpdateBundle_Unpack(int, const std::string&, std::string*) { return UpdateBundleResult::BadArchive; }
UpdateBundleResult UpdateBundle_VerifyAndUnpack(const std::string&, const std::string&, const std::vector<uint8_t>&,
                                                const std::vector<UpdateKey>&, const std::string&, std::string*)
{
    return UpdateBundleResult::OpenFailed;
}
const std::vector<UpdateKey>& UpdateBundle_BuiltInKeys()
{
    // Static, so the returned reference stays valid after the call.
    static const std::vector<UpdateKey> keys;
    return keys;
}
bool UpdateBundle_ParseKeys(const std::string&, std::vector<UpdateKey>* keys)
{
    // The list is emptied although the call fails, so no earlier keys stay in it; the pointer must
    // not be null.
    keys->clear();
    return false;
}

}  // namespace velmor
