// Packs a resource manifest into the table a resource library carries (ResBlob.h).
// Manifest lines:  STRING <id> "<text>"   or   <TYPE> <id> <file relative to the manifest>
// A DIALOG file is a dialog written as text (DialogScript.h), a MENU file a menu written
// as text (MenuScript.h); each is packed as its template.
// '#' starts a comment line. Text is UTF-8 with the escapes \n \r \t \\ \" .
// Usage: velmor_resgen <manifest> <blob out> <depfile out>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resources/ResBlob.h"
#include "platform/resources/script/DialogScript.h"
#include "platform/resources/script/MenuScript.h"
#include "platform/text/WideText.h"

namespace {

// One resource ready to pack; data holds the final bytes, with any text already widened or
// compiled.
struct Item {
    std::string type;
    uint32_t id;
    std::vector<uint8_t> data;
};

// Ends the process with status 1. The manifest is fully read and checked before the outputs are
// opened, so an error in it leaves earlier outputs untouched.
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    std::cerr << where << ": " << what << "\n";
    std::exit(1);
}

// Overwrites four existing bytes, low byte first (0x12345678 becomes 78 56 34 12); the vector must
// already reach at + 4.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

std::string Unescape(const std::string& s, const std::string& where)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') { out += s[i]; continue; }
        // The caller has stripped the outer quotes, so a text written as "abc\" arrives ending in
        // a lone backslash and stops here.
        if (++i >= s.size()) Fail(where, "dangling escape");
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        default: Fail(where, "unknown escape");
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) Fail("velmor_resgen", "usage: velmor_resgen <manifest> <blob> <depfile>");
    std::string manifest = argv[1];
    // Keeps the trailing slash: "res/app.txt" gives "res/". Without a slash rfind returns npos,
    // npos + 1 wraps to 0, and the directory is empty, meaning the current one.
    std::string dir = manifest.substr(0, manifest.rfind('/') + 1);
    std::ifstream in(manifest);
    if (!in) Fail(manifest, "cannot open");

    std::vector<Item> items;
    // The manifest itself comes first, so that a change to it also triggers a rebuild.
    std::vector<std::string> deps{manifest};
    std::map<std::pair<std::string, uint32_t>, int> seen;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        std::string where = manifest + ":" + std::to_string(lineNo);
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream ls(line.substr(first));
        Item item;
        // Read as a signed 64-bit number so that a negative or too large id is seen and refused
        // instead of wrapping into 32 bits.
        long long id = -1;
        if (!(ls >> item.type >> id) || id < 0 || id > UINT32_MAX) Fail(where, "expected TYPE ID ...");
        item.id = uint32_t(id);
        // Ids are unique per type only: STRING 5 and MENU 5 may both exist. Types compare by exact
        // case.
        if (!seen.emplace(std::make_pair(item.type, item.id), lineNo).second) Fail(where, "duplicate resource");
        std::string rest;
        std::getline(ls, rest);
        // Drops the blanks between the id and the rest; a rest of blanks alone becomes empty.
        rest = rest.substr(rest.find_first_not_of(" \t") == std::string::npos ? rest.size() : rest.find_first_not_of(" \t"));
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
        if (item.type == "STRING") {
            // The length test matters for a lone quote, which is both first and last character and
            // would make size() - 2 wrap around.
            if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') Fail(where, "expected a quoted text");
            std::u16string text = velmor::Wide_FromAnsi(Unescape(rest.substr(1, rest.size() - 2), where));
            // Stored as UTF-16 units, low byte first ('A' is 41 00), with no terminator; the
            // entry's size gives the length.
            for (char16_t c : text) {
                item.data.push_back(uint8_t(c));
                item.data.push_back(uint8_t(c >> 8));
            }
        } else {
            if (rest.empty()) Fail(where, "expected a file name");
            std::string path = rest[0] == '/' ? rest : dir + rest;
            std::ifstream f(path, std::ios::binary);
            if (!f) Fail(where, "cannot open " + path);
            item.data.assign(std::istreambuf_iterator<char>(f), {});
            deps.push_back(path);
            if (item.type == "DIALOG") {
                // The source is copied out first because item.data also receives the compiled
                // template.
                std::string text(item.data.begin(), item.data.end()), error;
                uint32_t dialogId = 0;
                if (!velmor::DlgScript_Compile(text, dialogId, item.data, error)) Fail(path, error);
                // The id stands in both the manifest and the dialog's text; the two must agree.
                if (dialogId != item.id) Fail(where, "the dialog's text names id " + std::to_string(dialogId));
            } else if (item.type == "MENU") {
                std::string text(item.data.begin(), item.data.end()), error;
                uint32_t menuId = 0;
                if (!velmor::MenuScript_Compile(text, menuId, item.data, error)) Fail(path, error);
                if (menuId != item.id) Fail(where, "the menu's text names id " + std::to_string(menuId));
            }
        }
        items.push_back(std::move(item));
    }

    // Header, entry table, type names, then the data, each item 4-byte aligned.
    std::vector<uint8_t> blob(velmor::kResBlobHeaderSize + items.size() * velmor::kResBlobEntrySize);
    // The header and the whole entry table are already reserved as zeros, so names and data can be
    // appended behind them and their offsets filled in as they become known.
    std::copy(velmor::kResBlobMagic, velmor::kResBlobMagic + 4, blob.begin());
    PutU32(blob, 4, velmor::kResBlobVersion);
    PutU32(blob, 8, uint32_t(items.size()));
    // Each type name is stored once, zero-terminated, and shared by offset among the entries of
    // that type.
    std::map<std::string, uint32_t> names;
    for (const Item& it : items) {
        if (names.count(it.type)) continue;
        names[it.type] = uint32_t(blob.size());
        blob.insert(blob.end(), it.type.begin(), it.type.end());
        blob.push_back(0);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        while (blob.size() % 4) blob.push_back(0);
        // An entry is four 32-bit values: name offset, id, data offset and data size, with offsets
        // counted from the start of the blob. Padding is not part of the size: 6 bytes at offset
        // 64 end at 70, and the next item starts at 72.
        size_t e = velmor::kResBlobHeaderSize + i * velmor::kResBlobEntrySize;
        PutU32(blob, e, names[items[i].type]);
        PutU32(blob, e + 4, items[i].id);
        PutU32(blob, e + 8, uint32_t(blob.size()));
        PutU32(blob, e + 12, uint32_t(items[i].data.size()));
        blob.insert(blob.end(), items[i].data.begin(), items[i].data.end());
    }
    // Offsets and sizes were narrowed to 32 bits above; if the whole blob fits, each of them did
    // too, so one test before writing is enough.
    if (blob.size() > UINT32_MAX) Fail(manifest, "resources too large");

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
    if (!out) Fail(argv[2], "cannot write");
    std::ofstream dep(argv[3], std::ios::trunc);
    // A make rule: the blob depends on the manifest and on each file read for it.
    dep << argv[2] << ":";
    for (const std::string& d : deps) dep << " " << d;
    dep << "\n";
    return dep ? 0 : 1;
}
