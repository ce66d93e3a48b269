/*
 * Reads the kernel's mount table and translates between paths and the network shares behind them.
 * Mount_ReadTable loads the text and Mount_ParseInfo turns it into entries; Mount_FindRoot then
 * picks the deepest mount point above a path, and Mount_ResolveShare compares a "//host/..." path
 * with the name that Mount_ShareName derives from each entry. Paths are compared by whole
 * components, so "/mnt/a" does not match "/mnt/ab". The overloads without a mount list read the
 * table again at each call.
 */
#include "platform/fs/Mounts.h"

#include <cstdio>
#include <memory>

#include "platform/text/AsciiText.h"

namespace velmor {
namespace {

// The non-empty pieces of a path between "/" separators.
std::vector<std::string_view> Components(std::string_view path)
{
    // The pieces are views into the argument and must not outlive it. Repeated and trailing
    // slashes vanish: "//a//b/" gives "a" and "b".
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        if (end > i) parts.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

bool BeginsWith(const std::vector<std::string_view>& whole, const std::vector<std::string_view>& head,
                size_t from = 0)
{
    if (whole.size() < head.size()) return false;
    // Components before from are not compared; Mount_ResolveShare passes 1 because it compares the
    // host itself, ignoring case.
    for (size_t i = from; i < head.size(); ++i) {
        if (whole[i] != head[i]) return false;
    }
    return true;
}

// mountinfo writes space, tab, newline and backslash as "\ooo".
std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4) {
            auto digit = [](char c) { return c >= '0' && c <= '7'; };
            if (digit(field[i + 1]) && digit(field[i + 2]) && digit(field[i + 3])) {
                // The three octal digits make one byte: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a
                // space.
                out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        size_t end = line.find(' ', i);
        if (end == std::string_view::npos) end = line.size();
        if (end > i) fields.push_back(line.substr(i, end - i));
        i = end + 1;
    }
    return fields;
}

// "//host" plus the path pieces, or empty without a host.
std::string ShareText(std::string_view host, std::string_view path)
{
    if (host.empty()) return {};
    std::string name = "//";
    name += host;
    for (std::string_view part : Components(path)) {
        name += '/';
        name += part;
    }
    return name;
}

// "host:path" sources of nfs and sshfs; an IPv6 host is written in brackets.
std::string HostColonPath(std::string_view source)
{
    // front() needs a non-empty source, which Mount_ShareName ensures. A bracketed host contains
    // colons of its own, so the separator is looked for after the "]".
    size_t colon = source.front() == '[' ? source.find("]:") : source.find(':');
    if (colon == std::string_view::npos) return {};
    // Moves from the "]" to the colon, so the host keeps its closing bracket.
    if (source.front() == '[') ++colon;
    std::string_view host = source.substr(0, colon);
    // Drops a user name: "user@nas:/music" becomes "//nas/music".
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return ShareText(host, source.substr(colon + 1));
}

std::string UrlShare(std::string_view url)
{
    size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
    return ShareText(host, path);
}

}  // namespace

std::vector<MountEntry> Mount_ParseInfo(std::string_view text)
{
    std::vector<MountEntry> mounts;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::vector<std::string_view> f = Fields(text.substr(i, end - i));
        i = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super
        size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        // Skips lines without a type and source after the "-" or without an absolute mount point.
        // As dash is at least 6, passing the first test also proves that f[4] exists.
        if (dash + 2 >= f.size() || f[4].empty() || f[4][0] != '/') continue;
        // Unescaped only after the split; an escaped space decoded earlier would break a field in
        // two.
        mounts.push_back({Unescape(f[4]), Unescape(f[dash + 1]), Unescape(f[dash + 2])});
    }
    return mounts;
}

std::vector<MountEntry> Mount_List()
{
    std::vector<MountEntry> mounts;
    Mount_ReadTable("/proc/self/mountinfo", mounts);
    return mounts;
}

bool Mount_ReadTable(const std::string& path, std::vector<MountEntry>& mounts)
{
    // Cleared first, so a failed read leaves an empty list and not the old one.
    mounts.clear();
    // The "e" closes the descriptor on exec, so child programs do not inherit it.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
    if (!file) return false;
    std::string text;
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) text.append(buf, n);
    // fread returns 0 both at the end and on an error; without this test a partly read table would
    // pass as complete.
    if (std::ferror(file.get())) return false;
    mounts = Mount_ParseInfo(text);
    return true;
}

std::string Mount_FindRoot(const std::vector<MountEntry>& mounts, std::string_view path)
{
    std::vector<std::string_view> target = Components(path);
    const MountEntry* best = nullptr;
    size_t bestDepth = 0;
    for (const MountEntry& m : mounts) {
        // The mount point "/" has no components and so matches every path at depth 0; anything
        // deeper beats it.
        std::vector<std::string_view> parts = Components(m.mountPoint);
        // Later lines are mounted on top of earlier ones at the same point.
        if (BeginsWith(target, parts) && (!best || parts.size() >= bestDepth)) {
            best = &m;
            bestDepth = parts.size();
        }
    }
    return best ? best->mountPoint : std::string("/");
}

std::string Mount_FindRoot(std::string_view path) { return Mount_FindRoot(Mount_List(), path); }

std::string Mount_ShareName(const MountEntry& mount)
{
    const std::string& type = mount.fsType;
    std::string_view source = mount.source;
    if (source.empty()) return {};
    if (type == "cifs" || type == "smb3" || type == "smbfs") {
        std::string slashed(source);
        // Backslashes are turned first, so both spellings of a share give the same name.
        for (char& c : slashed) {
            if (c == '\\') c = '/';
        }
        if (!slashed.starts_with("//")) return {};
        std::string_view rest = std::string_view(slashed).substr(2);
        size_t slash = rest.find('/');
        std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        return ShareText(rest.substr(0, slash), path);
    }
    if (type == "nfs" || type == "nfs4" || type == "fuse.sshfs") return HostColonPath(source);
    // The types "fuse" and "coda" say nothing about the server, so they count only with a web
    // address as their source.
    const bool url = source.starts_with("http://") || source.starts_with("https://");
    if (type == "davfs" || type.starts_with("fuse.davfs") || ((type == "fuse" || type == "coda") && url))
        return UrlShare(source);
    return {};
}

std::string Mount_ResolveShare(const std::vector<MountEntry>& mounts, std::string_view uncPath)
{
    // Requires a host right after the two slashes, which also ensures that target[0] exists below.
    if (!uncPath.starts_with("//") || uncPath.size() < 3 || uncPath[2] == '/') return {};
    std::vector<std::string_view> target = Components(uncPath);
    const MountEntry* best = nullptr;
    size_t bestDepth = 0;
    for (const MountEntry& m : mounts) {
        std::string name = Mount_ShareName(m);
        if (name.empty()) continue;
        std::vector<std::string_view> parts = Components(name);
        // The depth test comes first and rejects an empty list, so parts[0] exists. Only the host
        // ignores case. Among equally deep shares the first entry stays, unlike in Mount_FindRoot.
        if (parts.size() > bestDepth && Ascii_EqualNoCase(parts[0], target[0]) && BeginsWith(target, parts, 1)) {
            best = &m;
            bestDepth = parts.size();
        }
    }
    if (!best) return {};
    std::string local = best->mountPoint;
    // Appends what lies below the share: with "//nas/music" mounted at "/mnt/m",
    // "//NAS/music/a/b.mp3" becomes "/mnt/m/a/b.mp3".
    for (size_t i = bestDepth; i < target.size(); ++i) {
        // A share mounted at "/" already ends in a separator and must not get a second one.
        if (local.back() != '/') local += '/';
        local += target[i];
    }
    return local;
}

std::string Mount_ResolveShare(std::string_view uncPath)
{
    return Mount_ResolveShare(Mount_List(), uncPath);
}

}  // namespace velmor
