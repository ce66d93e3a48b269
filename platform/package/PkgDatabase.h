// Installer packages and the install registry: SQLite databases read through prepared,
// bound statements. CPkgDatabase and CPkgView own their handles; a view's parameters are
// always bound, never pasted into the query.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace velmor {

// Results with the installer's values.
inline constexpr uint32_t kPkgSuccess = 0;
inline constexpr uint32_t kPkgNoMoreItems = 259;
inline constexpr uint32_t kPkgCancelled = 1602;
inline constexpr uint32_t kPkgFailed = 1603;
inline constexpr uint32_t kPkgUnknownProduct = 1605;
inline constexpr uint32_t kPkgUnknownProperty = 1608;
inline constexpr uint32_t kPkgBusy = 1618;
inline constexpr uint32_t kPkgOpenFailed = 1619;
inline constexpr uint32_t kPkgInvalid = 1620;

class CPkgDatabase {
public:
    CPkgDatabase() = default;
    ~CPkgDatabase() { Close(); }
    CPkgDatabase(const CPkgDatabase&) = delete;
    CPkgDatabase& operator=(const CPkgDatabase&) = delete;

    // Read-only; false when the file is missing or no database.
    bool OpenReadOnly(const std::string& path);
    // Read and write, made when missing (mode 0600); false on failure.
    bool OpenWritable(const std::string& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }
    // Runs statements without results; false on an error.
    bool Exec(const char* sql);

private:
    sqlite3* m_db = nullptr;
};

class CPkgView {
public:
    CPkgView() = default;
    ~CPkgView() { Close(); }
    CPkgView(const CPkgView&) = delete;
    CPkgView& operator=(const CPkgView&) = delete;

    bool Prepare(const CPkgDatabase& db, const char* sql);
    // 1-based parameters.
    bool Bind(int index, const std::string& text);
    bool BindInt(int index, int64_t value);
    bool BindBlob(int index, const void* data, size_t size);
    // True while there is a row; false at the end or on an error (Failed tells).
    bool Step();
    bool Failed() const { return m_failed; }
    bool Reset();
    // 0-based columns of the current row.
    std::string ColumnText(int column) const;
    int64_t ColumnInt(int column) const;
    const void* ColumnBlob(int column, size_t& size) const;
    void Close();

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
};

}  // namespace velmor
