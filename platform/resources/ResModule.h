// Resource modules: shared libraries that carry only resources (dialog templates,
// images, prompts, strings), looked up by type and numeric id.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmor {

struct ResModule;

// Resource types of the program's resource library.
inline constexpr std::string_view kResString = "STRING";
inline constexpr std::string_view kResImages = "IMAGES";
inline constexpr std::string_view kResPrompts = "PROMPTS";
inline constexpr std::string_view kResProfiles = "WMPROFILES";
inline constexpr std::string_view kResDialog = "DIALOG";
inline constexpr std::string_view kResIcon = "ICON";
inline constexpr std::string_view kResCursor = "CURSOR";
inline constexpr std::string_view kResMenu = "MENU";

// Loads a resource library; null when it is missing or its table is malformed.
ResModule* Res_LoadModule(const std::string& path);
// The resources packed into the running program's own image (velmor_resource_source);
// null when the table is malformed. Freed with Res_FreeModule.
ResModule* Res_OpenEmbedded(const uint8_t* blob, uint64_t size);
void Res_FreeModule(ResModule* module);

// The bytes of one resource; empty when the module has no such resource.
std::span<const uint8_t> Res_Find(const ResModule* module, std::string_view type, uint32_t id);

// Copies string resource id into buffer (at most capacity - 1 code units and a
// terminator) and returns the number of code units copied; 0 when the string is
// missing or empty, or the buffer has no room.
int Res_LoadString(const ResModule* module, uint32_t id, char16_t* buffer, int capacity);

}  // namespace velmor
