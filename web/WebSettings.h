// The addresses and trust of the program's web services: compiled-in defaults that a
// "Web Services" settings record overrides (written by deployments and tests; no UI).
#pragma once

#include "foundation/BinArchive.h"
#include "foundation/Str.h"

namespace velmor {

struct WebSettings {
    CStr configServer;   // the maker's configuration server, "https://host[:port]"
    CStr caFile;         // certificates trusted in place of the system store; empty: the store
    CStr serviceServer;  // the video service, "https://host[:port]"

    // The video service's upload requests. The service's hosts are deployment settings:
    // empty addresses make a job fail to connect.
    CStr loginUrl;            // client login, "https://host/accounts/ClientLogin"
    CStr uploadUrl;           // "https://host/feeds/api/users/default/uploads"
    CStr developerKey;        // the registration's 98-character key
    CStr clientId;            // "ytapi-<registrant>-<product>-<8-character code>-0"
    CStr atomNamespace;
    CStr mediaNamespace;
    CStr serviceNamespace;    // <service>/schemas/2007
    CStr categoryScheme;      // <service>/schemas/2007/categories.cat
    CStr developerTagScheme;  // <service>/schemas/2007/developertags.cat
    CStr developerTag;        // marks uploads made by this program
};

// Defaults, then the stored record when there is one.
void WebSettings_Load();
// Stores the current values as the record.
void WebSettings_Save();
// Any thread: a copy taken under the settings' lock, so a job never sees a change half made.
WebSettings WebSettings_Get();
void WebSettings_Set(const WebSettings& settings);
int WebSettings_Serialize(CBinArchive& archive);

}  // namespace velmor
