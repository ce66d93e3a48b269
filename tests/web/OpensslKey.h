// An Ed25519 key made by the openssl command, with its public half as the program takes it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "web/bundle/UpdateBundle.h"

namespace velmor {

struct OpensslKey {
    std::string pem;  // quoted path, ready for a command line
    UpdateKey key;
};

inline OpensslKey MakeOpensslKey(const ToolDir& dir, const std::string& name)
{
    OpensslKey k;
    k.pem = dir.Quoted(name + ".pem");
    EXPECT_TRUE(RunTool("openssl genpkey -algorithm ed25519 -out " + k.pem + " 2>/dev/null"));
    // The DER public key ends with the 32 raw key bytes.
    EXPECT_TRUE(RunTool("openssl pkey -in " + k.pem + " -pubout -outform DER -out " + dir.Quoted(name + ".der")));
    std::vector<uint8_t> der = ReadBytes(dir / (name + ".der"));
    EXPECT_GE(der.size(), 32u);
    if (der.size() >= 32) std::copy(der.end() - 32, der.end(), k.key.bytes.begin());
    return k;
}

// The detached signature openssl makes over the update statement of a version and a file
// (scratch files in dir).
inline std::vector<uint8_t> SignWithOpenssl(const ToolDir& dir, const OpensslKey& key, const std::string& version,
                                            const std::filesystem::path& file)
{
    const std::string hex = ToolOutput("sha256sum '" + file.string() + "'").substr(0, 64);
    const std::string statement = UpdateBundle_Statement(version, hex);
    WriteBytes(dir / "statement", std::vector<uint8_t>(statement.begin(), statement.end()));
    std::filesystem::remove(dir / "sig");
    EXPECT_TRUE(RunTool("openssl pkeyutl -sign -inkey " + key.pem + " -rawin -in " + dir.Quoted("statement") +
                        " -out " + dir.Quoted("sig")));
    return ReadBytes(dir / "sig");
}

}  // namespace velmor
