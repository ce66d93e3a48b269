/*
 * Turns a packed resource table, taken from a loaded shared library or from memory, into a list of
 * entries that lookups search. Entries are views into the blob and copy nothing, so the blob must
 * outlive the module, and results from a loaded library end with Res_FreeModule. The whole table
 * is checked once while parsing, which lets Res_Find and Res_LoadString use the entries without
 * further bounds checks.
 */
#include "platform/resources/ResModule.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "platform/resources/ResBlob.h"

namespace velmor {

struct ResEntry {
    std::string_view type;
    uint32_t id;
    std::span<const uint8_t> data;
};

struct ResModule {
    void* handle = nullptr;
    std::vector<ResEntry> entries;
};

namespace {

// Built from single bytes, so neither alignment nor the host's byte order matters.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Parses and bounds-checks the table; a malformed blob yields false.
bool ParseBlob(const uint8_t* blob, uint64_t size, std::vector<ResEntry>& out)
{
    if (size < kResBlobHeaderSize || std::memcmp(blob, kResBlobMagic, 4) != 0) return false;
    if (ReadU32(blob + 4) != kResBlobVersion) return false;
    uint64_t count = ReadU32(blob + 8);
    // A size of 44 leaves 32 bytes after the header, room for at most 2 entries. The size check
    // above keeps the subtraction from wrapping.
    if (count > (size - kResBlobHeaderSize) / kResBlobEntrySize) return false;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = blob + kResBlobHeaderSize + i * kResBlobEntrySize;
        uint64_t nameOff = ReadU32(e), dataOff = ReadU32(e + 8), dataSize = ReadU32(e + 12);
        // Testing dataOff first keeps size - dataOff from wrapping; an empty resource may sit
        // exactly at the end.
        if (nameOff >= size || dataOff > size || dataSize > size - dataOff) return false;
        const void* nul = std::memchr(blob + nameOff, 0, size - nameOff);
        if (!nul) return false;
        std::string_view name(reinterpret_cast<const char*>(blob + nameOff),
                              static_cast<const uint8_t*>(nul) - (blob + nameOff));
        out.push_back({name, ReadU32(e + 4), {blob + dataOff, size_t(dataSize)}});
    }
    return true;
}

}  // namespace

ResModule* Res_LoadModule(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* blob = static_cast<const uint8_t*>(dlsym(handle, "velmor_resource_blob"));
    auto* size = static_cast<const uint64_t*>(dlsym(handle, "velmor_resource_blob_size"));
    auto* module = new ResModule;
    module->handle = handle;
    // Freeing through Res_FreeModule also closes the library.
    if (!blob || !size || !ParseBlob(blob, *size, module->entries)) {
        Res_FreeModule(module);
        return nullptr;
    }
    return module;
}

ResModule* Res_OpenEmbedded(const uint8_t* blob, uint64_t size)
{
    if (!blob) return nullptr;
    auto* module = new ResModule;
    if (!ParseBlob(blob, size, module->entries)) {
        delete module;
        return nullptr;
    }
    return module;
}

void Res_FreeModule(ResModule* module)
{
    if (!module) return;
    if (module->handle) dlclose(module->handle);
    delete module;
}

std::span<const uint8_t> Res_Find(const ResModule* module, std::string_view type, uint32_t id)
{
    if (!module) return {};
    // The first match wins if a type and id occur twice.
    for (const ResEntry& e : module->entries)
        if (e.id == id && e.type == type) return e.data;
    return {};
}

int Res_LoadString(const ResModule* module, uint32_t id, char16_t* buffer, int capacity)
{
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    std::span<const uint8_t> data = Res_Find(module, kResString, id);
    // An odd last byte is dropped. With capacity 4, a string of 5 units is cut to 3, and the
    // terminator goes to buffer[3].
    int units = int(data.size() / 2);
    if (units > capacity - 1) units = capacity - 1;
    for (int i = 0; i < units; ++i) buffer[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    buffer[units] = 0;
    return units;
}

}  // namespace velmor
