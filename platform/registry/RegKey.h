// The registry of the current user: keys with subkeys and named values, kept in one
// SQLite database file (Folder_RegistryFile). Key and value names compare without
// case, as the program expects of its registry.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Value types, with the numbers the program's records use.
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

enum class RegStatus { Ok, NotFound, Failed };

class RegDb;

// An open key. Keys share the database connection, which closes with the last of them.
class RegKey {
public:
    RegKey() = default;
    RegKey(RegKey&&) noexcept = default;
    RegKey& operator=(RegKey&&) noexcept = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() = default;

    bool IsOpen() const { return m_db != nullptr; }
    void Close() { m_db.reset(); }

    // The subkey of that name (one level: no "\\"), made when missing; a closed key
    // when the name is empty or the database fails.
    RegKey CreateSubKey(std::string_view name) const;
    // The existing subkey of that name; a closed key when there is none.
    RegKey OpenSubKey(std::string_view name) const;
    // The names of the direct subkeys, in the order they were made.
    bool EnumSubKeys(std::vector<std::string>& names) const;

    RegStatus ReadValue(std::string_view name, std::vector<uint8_t>& data, uint32_t* type = nullptr) const;
    bool WriteValue(std::string_view name, std::span<const uint8_t> data, uint32_t type = kRegBinary) const;

private:
    RegKey(std::shared_ptr<RegDb> db, int64_t id) : m_db(std::move(db)), m_id(id) {}
    RegKey FindSubKey(std::string_view name, bool create) const;
    friend RegKey Reg_OpenCurrentUser();

    std::shared_ptr<RegDb> m_db;
    int64_t m_id = 0;
};

// The root of the current user's registry; a closed key when the database can be
// neither opened nor made.
RegKey Reg_OpenCurrentUser();

}  // namespace velmor
