// Checks shared by the tests of the mix and archive files: their head, their trailer as
// python's zlib computes it, and what a media folder holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"

namespace velmor {

inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The trailer as zlib computes it over 3000-byte blocks and then the 8-byte length.
inline uint32_t PythonTrailer(const std::filesystem::path& file)
{
    const std::string script =
        "import sys,zlib,struct\n"
        "d=open(sys.argv[1],'rb').read()[:-4]\n"
        "v=0xFFFFFFFF\n"
        "for i in range(0,len(d),3000): v=zlib.crc32(d[i:i+3000],~v&0xFFFFFFFF)\n"
        "v=zlib.crc32(struct.pack('<Q',len(d)),~v&0xFFFFFFFF)\n"
        "print(v)\n";
    const std::string out = ToolOutput("python3 -c \"" + script + "\" '" + file.string() + "'");
    return out.empty() ? 0 : uint32_t(std::stoul(out));
}

// The head every document file starts with: version, the header string (FF FE FF, its
// length, UTF-16 text), the type and the reserved 1. Answers where the body starts.
inline size_t ExpectDocHead(const std::vector<uint8_t>& bytes, uint32_t version, const std::string& header,
                            uint32_t type)
{
    EXPECT_GE(bytes.size(), 16 + 2 * header.size());
    if (bytes.size() < 16 + 2 * header.size()) return bytes.size();
    EXPECT_EQ(Le32(bytes, 0), version);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[5], 0xFE);
    EXPECT_EQ(bytes[6], 0xFF);
    EXPECT_EQ(bytes[7], header.size());
    std::string text;
    for (size_t i = 0; i < header.size(); ++i) text += char(bytes[8 + 2 * i]);
    EXPECT_EQ(text, header);
    const size_t after = 8 + 2 * header.size();
    EXPECT_EQ(Le32(bytes, after), type);
    EXPECT_EQ(Le32(bytes, after + 4), 1u);  // reserved
    return after + 8;
}

// The names in a folder, sorted; none when it does not exist.
inline std::vector<std::string> Listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace velmor
