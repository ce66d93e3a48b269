// Test helpers for checks against outside tools (ffmpeg, ffprobe): a fresh folder below
// the run's home that goes away with the test, running a command, and file bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestHome.h"

namespace velmor {

class ToolDir {
public:
    ToolDir()
    {
        std::string pattern = (TestHome() / "tool.XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~ToolDir()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    ToolDir(const ToolDir&) = delete;
    ToolDir& operator=(const ToolDir&) = delete;

    // A file name inside the folder, quoted for the shell.
    std::string Quoted(const std::string& name) const
    {
        // Appended rather than "'" + path: GCC 12 at -O2 warns wrongly about the insert.
        std::string quoted(1, '\'');
        quoted += (m_path / name).string();
        quoted += '\'';
        return quoted;
    }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline bool RunTool(const std::string& command) { return std::system(command.c_str()) == 0; }

// ffmpeg quietly, overwriting, never reading the terminal.
inline bool Ffmpeg(const std::string& arguments) { return RunTool("ffmpeg -v error -nostdin -y " + arguments); }

// What the command prints on its standard output.
inline std::string ToolOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace velmor
