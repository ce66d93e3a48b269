/*
 * Wraps SQLite connections and prepared statements in two owning classes. A caller opens a
 * CPkgDatabase, prepares a CPkgView on its handle, binds values, then alternates Step with column
 * reads; Reset readies the same statement for new values. Errors come back as false, and after
 * Step the view's failed flag tells an error from the end of the rows.
 */
#include "platform/package/PkgDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

bool CPkgDatabase::OpenReadOnly(const std::string& path)
{
    Close();
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, so it must still be closed.
        Close();
        return false;
    }
    // A file that is not a database fails here, not at the first query.
    if (sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    return true;
}

bool CPkgDatabase::OpenWritable(const std::string& path)
{
    Close();
    // Made here with the owner's mode only, so SQLite never creates it wider.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    // A lock held by another connection is retried for up to two seconds before a statement fails
    // as busy.
    sqlite3_busy_timeout(m_db, 2000);
    return true;
}

void CPkgDatabase::Close()
{
    // With statements still open, close_v2 defers the real close until the last is finalized, so a
    // view may outlive this object.
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool CPkgDatabase::Exec(const char* sql) { return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool CPkgView::Prepare(const CPkgDatabase& db, const char* sql)
{
    Close();
    m_failed = false;
    if (!db.Handle() || sqlite3_prepare_v2(db.Handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        Close();
        // Step on the missing statement returns false too; the flag keeps that from passing as an
        // empty result.
        m_failed = true;
        return false;
    }
    return true;
}

bool CPkgView::Bind(int index, const std::string& text)
{
    // SQLite copies the bytes, so the caller's string may change or go away before Step.
    return m_stmt && sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CPkgView::BindInt(int index, int64_t value)
{
    return m_stmt && sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK;
}

bool CPkgView::BindBlob(int index, const void* data, size_t size)
{
    return m_stmt && sqlite3_bind_blob64(m_stmt, index, data, size, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CPkgView::Step()
{
    if (!m_stmt) return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    // Two rows give true, true, false with the flag clear; an error sets it.
    if (rc != SQLITE_DONE) m_failed = true;
    return false;
}

bool CPkgView::Reset()
{
    if (!m_stmt) return false;
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps bound values; clearing makes parameters not bound again NULL.
    sqlite3_clear_bindings(m_stmt);
    m_failed = false;
    return true;
}

std::string CPkgView::ColumnText(int column) const
{
    if (!m_stmt) return std::string();
    // Fetched before the size, since this call may convert the value to UTF-8 and change its byte
    // count.
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(size)) : std::string();
}

int64_t CPkgView::ColumnInt(int column) const { return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0; }

const void* CPkgView::ColumnBlob(int column, size_t& size) const
{
    size = 0;
    if (!m_stmt) return nullptr;
    // The pointer belongs to SQLite and lapses at the next Step, Reset or Close; a zero-length
    // blob gives null and size 0.
    const void* data = sqlite3_column_blob(m_stmt, column);
    size = size_t(sqlite3_column_bytes(m_stmt, column));
    return data;
}

void CPkgView::Close()
{
    if (m_stmt) sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

}  // namespace velmor
