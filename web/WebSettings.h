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
};

// Defaults, then the stored record when there is one.
void WebSettings_Load();
// Stores the current values as the record.
void WebSettings_Save();
const WebSettings& WebSettings_Get();
void WebSettings_Set(const WebSettings& settings);
int WebSettings_Serialize(CBinArchive& archive);

}  // namespace velmor
