// CYouTubeUpload: one upload of a rendered file to the video service on a worker thread
// of its own: a client login (tokens cached for the process), one multipart request with
// an Atom entry and the file's bytes, and the processing state read from the reply.
// Deleting the job cancels it. Also the field preparation and the login token cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "foundation/ThreadBase.h"
#include "foundation/net/InternetSession.h"

namespace velmor {

// What the user asked to upload.
struct CUploadInfo {
    CStr userName;
    CStr password;
    CStr filePath;
    CStr title;
    CStr description;
    CStr keywords;
    CStr category;  // the display label chosen
    int32_t isPublic = 0;
};

class CYouTubeUpload : public CThreadBase, public CInternetSessionCB {
public:
    // Copies the request, prepares its fields and starts the thread; a field that comes
    // out empty (status -2) or a file type that cannot be named (status -3) leaves the
    // job without a thread. authenticateOnly: log in and stop at status 3.
    CYouTubeUpload(const CUploadInfo& request, bool authenticateOnly);
    ~CYouTubeUpload() override;

    int32_t GetStatus();
    void SetStatus(int32_t status);
    void GetStatusText(CStr& text);
    // The percentage sent; bytesSent receives the bytes of the file sent so far.
    float GetProgress(int64_t& bytesSent);
    void GetToken(CStr& token);

    bool InternetSessionCB_Progress(int64_t done, int64_t total) override;

    // The prepared texts the entry carries.
    const CStr& GetPreparedTitle() const { return m_title; }
    const CStr& GetPreparedDescription() const { return m_description; }
    const CStr& GetPreparedKeywords() const { return m_keywords; }
    const CStr& GetCategoryTerm() const { return m_categoryTerm; }

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    void WorkerThreadProc();
    bool Authenticate();
    bool Upload();

    int32_t m_authenticateOnly;
    CUploadInfo m_request;
    CStr m_title;
    CStr m_description;
    CStr m_keywords;
    CStr m_categoryTerm;
    CCritSection m_lock;
    CStr m_token;
    CStr m_errorText;
    int32_t m_status = 0;
    int32_t m_cancel = 0;
    int64_t m_bytesSent = 0;
    int64_t m_bytesTotal = 0;
    std::atomic<bool> m_cancelFlag{false};  // ends a transfer that stalls between pieces
};

// Field preparation over the upload limits; the results are ready to stand as XML text.
CStr YouTube_PrepareTitle(const CStr& text);
CStr YouTube_PrepareDescription(const CStr& text);
CStr YouTube_PrepareKeywords(const CStr& text);
// The token in a client-login reply ("Auth=" up to the reply's last character); empty
// when there is none or it holds a control character.
CStr YouTube_ParseAuthReply(const CStr& reply);
// Whether an upload reply accepts the video; errorText names a refusal.
bool YouTube_ParseUploadReply(const CStr& reply, CStr& errorText);

// The process's login tokens, keyed by user name and a keyed hash of the password
// (never the password itself), each kept up to an hour after its last use.
class CAuthTokenCache {
public:
    CAuthTokenCache();
    ~CAuthTokenCache();  // wipes what is left
    CAuthTokenCache(const CAuthTokenCache&) = delete;
    CAuthTokenCache& operator=(const CAuthTokenCache&) = delete;

    // Drops the entries last used more than an hour before now, then looks the login
    // up; on a hit its time becomes now.
    bool Lookup(const CStr& userName, const CStr& password, double now, CStr& token);
    void Add(const CStr& userName, const CStr& password, const CStr& token, double now);
    int32_t GetCount();
    void Clear();

private:
    struct Entry;
    void Remove(size_t index);

    CCritSection m_lock;
    std::vector<Entry> m_entries;
};

inline constexpr double kAuthTokenLifetime = 3600.0;
CAuthTokenCache& YouTube_AuthTokenCache();

}  // namespace velmor
