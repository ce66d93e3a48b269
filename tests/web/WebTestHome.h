// A web test's surroundings: a registry of its own below the run's home (so every test
// starts from the default settings), the scripted dialogs and, for tests that talk to the
// loopback server, the clock in test mode.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "HttpsTestServer.h"
#include "foundation/AppVersion.h"
#include "foundation/SysTimer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "shell/settings/Registry.h"
#include "web/WebSettings.h"

namespace velmor {

// Points the web settings' configuration server at a loopback server and its checks at the
// test CA.
inline void WebTest_UseConfigServer(const HttpsTestServer& server, const TestCertificates& certs)
{
    WebSettings s = WebSettings_Get();
    s.configServer = CStr(server.Base().c_str());
    s.caFile = CStr(certs.CaFile().c_str());
    WebSettings_Set(s);
}

class WebTestHome : public ::testing::Test {
protected:
    // prefix names the test's own home folder; withClock starts the clock in test mode.
    void StartHome(const char* prefix, bool withClock)
    {
        m_clock = withClock;
        m_savedHome = std::getenv("VELMOR_HOME");
        std::string tmpl = m_savedHome + "/" + prefix + ".XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        setenv("VELMOR_HOME", tmpl.c_str(), 1);
        Dialogs_SetHost(&m_dialogs);
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        if (m_clock) {
            SysTimer_SetTestMode(true, 1000000);
            ASSERT_TRUE(SysTimer_Init());
        }
    }
    void StopHome()
    {
        WebSettings_Set(WebSettings());
        if (m_clock) {
            SysTimer_Kill();
            SysTimer_SetTestMode(false);
        }
        Dialogs_SetHost(nullptr);
        setenv("VELMOR_HOME", m_savedHome.c_str(), 1);
    }

    std::string m_savedHome;
    ScriptedDialogHost m_dialogs;
    bool m_clock = false;
};

}  // namespace velmor
