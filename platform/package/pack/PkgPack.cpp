/*
 * Builds the package as a database of three tables: properties, one component per file, and file
 * rows holding the compressed contents. Pack_ListFolder supplies a sorted file list; Pack_Write
 * walks its list inside one transaction and gathers the library names that Elf_ReadNeeded finds
 * and that are not packed themselves. Those names become two list properties at the end. One ok
 * flag chains the inserts, so after a first failure no more rows go in and the output is deleted.
 */
#include "platform/package/pack/PkgPack.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/package/Package.h"
#include "platform/package/PkgDatabase.h"
#include "platform/package/pack/ElfDeps.h"

namespace velmor {
namespace {

// A stable component id: the same path of the same product family keeps its id.
std::string ComponentId(const std::string& upgradeCode, const std::string& path)
{
    // 16 hash bytes give 32 hex digits; four hyphens, two braces and the final NUL make the 39
    // characters of text. Changing the seed's layout or the hash length would give existing
    // components new ids. With an empty upgradeCode the path alone decides.
    unsigned char hash[16];
    const std::string seed = upgradeCode + "/" + path;
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), nullptr, 0);
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", hash[0],
                  hash[1], hash[2], hash[3], hash[4], hash[5], hash[6], hash[7], hash[8], hash[9], hash[10], hash[11],
                  hash[12], hash[13], hash[14], hash[15]);
    return text;
}

bool ReadAll(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool IsMediaLibrary(const std::string& soname)
{
    // The dot belongs to each prefix: "libavutil.so.58" matches, "libavutil-extra.so" does not.
    for (const char* prefix : {"libavcodec.", "libavformat.", "libavutil.", "libavfilter.", "libavdevice.", "libswscale.",
                               "libswresample.", "libpostproc."})
        if (soname.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string Join(const std::set<std::string>& names)
{
    // The set makes the list sorted and free of duplicates: liba.so and libb.so give
    // "liba.so;libb.so", and an empty set gives an empty string.
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ";") + name;
    return list;
}

}  // namespace

std::string Pack_ShortName(const std::string& name)
{
    // The last dot splits the name: "libavcodec.so.60" has base "libavcodec.so", squeezed to
    // "LIBAVCOD", and extension "60", giving "LIBAVCOD.60". A leading dot does not split, so
    // ".profile" becomes "PROFILE". Different names can share a short name, so it cannot serve as
    // a key.
    const size_t dot = name.rfind('.');
    auto squeeze = [](const std::string& part, size_t limit) {
        std::string out;
        for (char c : part)
            if (std::isalnum(static_cast<unsigned char>(c)) && out.size() < limit)
                out += char(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string base = squeeze(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot), 8);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : squeeze(name.substr(dot + 1), 3);
    return ext.empty() ? base : base + "." + ext;
}

std::vector<PackFile> Pack_ListFolder(const std::string& folder)
{
    std::vector<PackFile> files;
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // is_regular_file follows links, so a link to a file would pass without the separate
        // symlink test.
        if (it->is_symlink() || !it->is_regular_file()) continue;
        const fs::path relative = fs::relative(it->path(), folder);
        PackFile file;
        file.source = it->path().string();
        file.folder = relative.parent_path().string();
        file.name = relative.filename().string();
        files.push_back(std::move(file));
    }
    // Directory iteration has no defined order; sorting by path gives an unchanged folder the same
    // order, and so the same row numbers in Pack_Write, each time.
    std::sort(files.begin(), files.end(),
              [](const PackFile& a, const PackFile& b) { return a.folder + "/" + a.name < b.folder + "/" + b.name; });
    return files;
}

bool Pack_Write(const PackSpec& spec, const std::string& output, std::string& error)
{
    if (sodium_init() < 0) {
        error = "libsodium did not start";
        return false;
    }
    // Tables left in an old package would make the CREATE statements fail. The result is ignored
    // because a missing file is the usual case.
    unlink(output.c_str());
    CPkgDatabase db;
    if (!db.OpenWritable(output) ||
        !db.Exec("CREATE TABLE `Property` (`Property` TEXT PRIMARY KEY, `Value` TEXT);"
                 "CREATE TABLE `Component` (`Component` TEXT PRIMARY KEY, `ComponentId` TEXT, `Directory_` TEXT, "
                 "`KeyPath` TEXT);"
                 "CREATE TABLE `File` (`File` TEXT PRIMARY KEY, `Component_` TEXT, `FileName` TEXT, `FileSize` "
                 "INTEGER, `Mode` INTEGER, `Hash` BLOB, `Data` BLOB, `Attributes` INTEGER);"
                 "BEGIN")) {
        error = "cannot write " + output;
        return false;
    }
    CPkgView property;
    bool ok = property.Prepare(db, "INSERT INTO `Property` VALUES (?, ?)");
    for (const auto& [name, value] : spec.properties) {
        // An INSERT yields no row, so success is Step() false together with Failed() false; Step()
        // alone cannot tell it from an error.
        ok = ok && property.Reset() && property.Bind(1, name) && property.Bind(2, value) && !property.Step() &&
             !property.Failed();
    }
    const auto upgrade = spec.properties.find("UpgradeCode");
    const std::string upgradeCode = upgrade == spec.properties.end() ? std::string() : upgrade->second;
    CPkgView component, file;
    ok = ok && component.Prepare(db, "INSERT INTO `Component` VALUES (?, ?, ?, ?)") &&
         file.Prepare(db, "INSERT INTO `File` VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    std::string bytes;
    std::set<std::string> runtime, media, packed;
    // Names are collected before the first file is examined, so a library that comes later in the
    // list already counts as packed. Its folder plays no part in the match.
    for (const PackFile& f : spec.files) packed.insert(f.name);
    for (size_t i = 0; ok && i < spec.files.size(); ++i) {
        const PackFile& f = spec.files[i];
        struct stat st {};
        if (stat(f.source.c_str(), &st) != 0 || !ReadAll(f.source, bytes)) {
            error = "cannot read " + f.source;
            ok = false;
            break;
        }
        std::vector<std::string> needed;
        // A false result is not an error here: a text or image file adds no library names and is
        // packed like the rest.
        if (Elf_ReadNeeded({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, needed))
            for (const std::string& soname : needed)
                if (!packed.count(soname)) (IsMediaLibrary(soname) ? media : runtime).insert(soname);
        // Appended rather than "F" + number: GCC 12 at -O2 warns wrongly about the insert.
        std::string key("F"), componentKey("C");
        key += std::to_string(i);
        componentKey += std::to_string(i);
        const std::string path = f.folder.empty() ? f.name : f.folder + "/" + f.name;
        std::vector<unsigned char> packed(compressBound(uLong(bytes.size())));
        // Goes into compress2 as the buffer's capacity and comes back as the compressed length,
        // which is why the blob is bound with packedSize and not with the vector's size.
        uLongf packedSize = uLongf(packed.size());
        unsigned char hash[32];
        // Hash and FileSize both describe the original bytes, so they can be compared only after
        // inflating Data.
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           nullptr, 0);
        ok = compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()),
                       spec.level) == Z_OK;
        ok = ok && component.Reset() && component.Bind(1, componentKey) &&
             component.Bind(2, ComponentId(upgradeCode, path)) && component.Bind(3, f.folder) &&
             component.Bind(4, key) && !component.Step() && !component.Failed();
        // Mode is reduced to two values by the execute bits: a source with 0700 is stored as 0755,
        // one with 0640 as 0644.
        ok = ok && file.Reset() && file.Bind(1, key) && file.Bind(2, componentKey) &&
             file.Bind(3, Pack_ShortName(f.name) + "|" + f.name) && file.BindInt(4, int64_t(bytes.size())) &&
             file.BindInt(5, (st.st_mode & 0111) ? 0755 : 0644) && file.BindBlob(6, hash, sizeof hash) &&
             file.BindBlob(7, packed.data(), packedSize) && file.BindInt(8, f.formatted ? kPkgFileFormatted : 0) &&
             !file.Step() && !file.Failed();
        if (!ok && error.empty()) error = "cannot pack " + f.source;
    }
    // The libraries the packed programs need from the system, unless the caller gave the list.
    for (const auto& [name, list] : {std::pair<const char*, std::set<std::string>*>{"RuntimeLibraries", &runtime},
                                     {"MediaLibraries", &media}}) {
        // A list given by the caller was inserted with the other properties, and a second row of
        // that name would break the primary key. When no library is needed the row is still
        // written, with an empty value.
        if (!ok || spec.properties.count(name)) continue;
        ok = property.Reset() && property.Bind(1, name) && property.Bind(2, Join(*list)) && !property.Step() &&
             !property.Failed();
    }
    // The statements are closed before the database they were prepared on, and the database before
    // a failed output is unlinked.
    property.Close();
    component.Close();
    file.Close();
    ok = ok && db.Exec("COMMIT");
    db.Close();
    if (!ok) {
        if (error.empty()) error = "cannot write " + output;
        unlink(output.c_str());
    }
    return ok;
}

}  // namespace velmor
