/*
 * Keeps a tree of keys and their values in two SQLite tables; an open key is a shared connection
 * plus a row id. Reg_OpenCurrentUser hands out the root, reusing a connection that is still open
 * on the same file, and subkeys are then reached one level at a time by parent id and name.
 * Operations that run SQL take the connection's mutex first and build their statements after it,
 * so the statements are finalized before the mutex is released. On a closed key, which has no
 * connection, they return failure or another closed key.
 */
#include "platform/registry/RegKey.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/folders/Folders.h"

namespace velmor {

// One connection to the database file, shared by the keys open on it.
class RegDb {
public:
    // Takes ownership of the connection, which the destructor closes.
    RegDb(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
    RegDb(const RegDb&) = delete;
    RegDb& operator=(const RegDb&) = delete;
    ~RegDb() { sqlite3_close_v2(m_db); }

    sqlite3* Handle() const { return m_db; }
    const std::string& Path() const { return m_path; }
    std::mutex& Lock() { return m_lock; }

private:
    sqlite3* m_db;
    std::string m_path;
    std::mutex m_lock;
};

namespace {

// Keys hang below their parent's id; the root of the user's registry is id 0 and has
// no row of its own.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE (parent, name));"
    "CREATE TABLE IF NOT EXISTS reg_values ("
    " key_id INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (key_id, name)) WITHOUT ROWID;";

// A prepared statement, finalized with its scope. A failed prepare leaves it null; Bind then
// returns false and Step returns SQLITE_ERROR, so callers need no separate check. The column
// readers have no such guard and are for use after Step returned SQLITE_ROW.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(m_stmt); }

    bool Bind(int index, int64_t value) { return m_stmt && sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK; }
    bool Bind(int index, std::string_view text)
    {
        // The length is passed because a view need not end in NUL, and SQLITE_TRANSIENT makes
        // SQLite copy the text, so it need not outlive the call.
        return m_stmt && sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    }
    bool BindBlob(int index, std::span<const uint8_t> data)
    {
        if (!m_stmt) return false;
        // A null pointer would bind SQL NULL: an empty value is a zero-length blob.
        if (data.empty()) return sqlite3_bind_zeroblob(m_stmt, index, 0) == SQLITE_OK;
        return sqlite3_bind_blob64(m_stmt, index, data.data(), data.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string Text(int column) const
    {
        // The text is fetched before its length so that sqlite3_column_bytes counts the UTF-8
        // form; a null result must not reach the std::string constructor.
        const unsigned char* text = sqlite3_column_text(m_stmt, column);
        return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }
    void Blob(int column, std::vector<uint8_t>& out) const
    {
        // SQLite returns a null pointer for a zero-length blob, which leaves out empty.
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
        int n = sqlite3_column_bytes(m_stmt, column);
        out.assign(bytes, bytes + (bytes ? n : 0));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Makes the folders of the database's path that are missing, private to the user.
bool MakeFolders(const std::string& file)
{
    size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    std::string folder = file.substr(0, slash);
    // Starts at 1 to skip the leading slash. For "/a/b/c.db" the folder is "/a/b", and the loop
    // makes "/a" at pos 2 and "/a/b" at pos 4, where the end of the text counts as a separator.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        std::string part = folder.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported when a plain file has the name, so the last part must still prove to
    // be a folder.
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::shared_ptr<RegDb> OpenDb(const std::string& path)
{
    if (!MakeFolders(path)) return nullptr;
    // A new database is made private to the user; never through a planted link.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Just the file's creation with mode 0600 matters here; SQLite treats an empty file as a new
    // database. For an existing file O_EXCL makes the open fail, which is expected and leaves the
    // file as it is.
    if (fd >= 0) close(fd);
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite can hand back a connection even when opening fails, and it has to be closed too;
        // closing null does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Another instance of the program may be writing at the same moment.
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::make_shared<RegDb>(db, path);
}

std::mutex s_openLock;
// Weak, so this cache does not keep the connection open once the last key is gone. Read and
// replaced under s_openLock.
std::weak_ptr<RegDb> s_open;

}  // namespace

RegKey Reg_OpenCurrentUser()
{
    std::string path = Folder_RegistryFile();
    std::lock_guard<std::mutex> guard(s_openLock);
    std::shared_ptr<RegDb> db = s_open.lock();
    // A changed path gets a new connection, while keys already open keep the old one alive through
    // their own pointers.
    if (!db || db->Path() != path) {
        db = OpenDb(path);
        if (!db) return RegKey();
        s_open = db;
    }
    return RegKey(std::move(db), 0);
}

RegKey RegKey::FindSubKey(std::string_view name, bool create) const
{
    if (!m_db || name.empty() || name.find('\\') != std::string_view::npos) return RegKey();
    std::lock_guard<std::mutex> guard(m_db->Lock());
    if (create) {
        // An existing row makes the insert a no-op through UNIQUE (parent, name), and Step still
        // gives SQLITE_DONE. The select below therefore finds the id in both cases.
        Statement insert(m_db->Handle(), "INSERT OR IGNORE INTO reg_keys (parent, name) VALUES (?, ?)");
        if (!insert.Bind(1, m_id) || !insert.Bind(2, name) || insert.Step() != SQLITE_DONE) return RegKey();
    }
    Statement select(m_db->Handle(), "SELECT id FROM reg_keys WHERE parent = ? AND name = ?");
    if (!select.Bind(1, m_id) || !select.Bind(2, name) || select.Step() != SQLITE_ROW) return RegKey();
    return RegKey(m_db, select.Int(0));
}

RegKey RegKey::CreateSubKey(std::string_view name) const { return FindSubKey(name, true); }

RegKey RegKey::OpenSubKey(std::string_view name) const { return FindSubKey(name, false); }

bool RegKey::EnumSubKeys(std::vector<std::string>& names) const
{
    names.clear();
    if (!m_db) return false;
    std::lock_guard<std::mutex> guard(m_db->Lock());
    Statement select(m_db->Handle(), "SELECT name FROM reg_keys WHERE parent = ? ORDER BY id");
    if (!select.Bind(1, m_id)) return false;
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) names.push_back(select.Text(0));
    // Anything but SQLITE_DONE means the listing broke off, and names may then hold part of it.
    return rc == SQLITE_DONE;
}

RegStatus RegKey::ReadValue(std::string_view name, std::vector<uint8_t>& data, uint32_t* type) const
{
    if (!m_db) return RegStatus::Failed;
    std::lock_guard<std::mutex> guard(m_db->Lock());
    Statement select(m_db->Handle(), "SELECT type, data FROM reg_values WHERE key_id = ? AND name = ?");
    if (!select.Bind(1, m_id) || !select.Bind(2, name)) return RegStatus::Failed;
    // data and type are written for a found row and keep their old contents otherwise.
    switch (select.Step()) {
    case SQLITE_ROW:
        if (type) *type = uint32_t(select.Int(0));
        select.Blob(1, data);
        return RegStatus::Ok;
    case SQLITE_DONE: return RegStatus::NotFound;
    default: return RegStatus::Failed;
    }
}

bool RegKey::WriteValue(std::string_view name, std::span<const uint8_t> data, uint32_t type) const
{
    if (!m_db) return false;
    std::lock_guard<std::mutex> guard(m_db->Lock());
    // The conflict clause replaces type and data but not the name, so writing "ABC" over "abc"
    // keeps the spelling "abc".
    Statement upsert(m_db->Handle(),
                     "INSERT INTO reg_values (key_id, name, type, data) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT (key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    // The chain stops at the first failed bind, so an incomplete row is never stepped.
    return upsert.Bind(1, m_id) && upsert.Bind(2, name) && upsert.Bind(3, int64_t(type)) && upsert.BindBlob(4, data) &&
           upsert.Step() == SQLITE_DONE;
}

}  // namespace velmor
