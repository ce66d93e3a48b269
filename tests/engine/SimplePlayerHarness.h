// What the simple player and the video output pane tests share: the transport of a
// simple player as the media browser's file player gives it to the view, and the
// window services of the video view on Qt's offscreen platform.
#pragma once

#include <cstdlib>

#include "engine/SimplePlayer.h"
#include "engine/DXGraphics.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/MsgLoop.h"

namespace velmor {

// Made with new; the view holds it through the player's source key.
class SimplePlayerCtrl : public CPlayerCtrl {
public:
    explicit SimplePlayerCtrl(CVideoView* view) : player(this, view) {}
    int Close() override { return player.Close(); }
    int Start() override { return player.Play(); }
    int Pause() override { return player.Pause(); }
    int Play() override { return player.Play(); }
    int Refresh() override { return player.Refresh(); }
    int IsPlaying() override { return player.IsPlaying(); }
    int IsPaused() override { return player.IsPaused(); }
    int SetPosition(double seconds) override { return player.SetPosition(seconds); }
    double GetPosition() override { return player.GetPosition(); }
    double GetStart() override { return 0.0; }
    double GetEnd() override { return player.GetDuration(); }
    double ScaleTime(double seconds) override { return seconds; }
    float GetVolume() override { return player.GetVolume(); }
    float GetMaxVolume() override { return player.GetMaxVolume(); }
    CLevelMeter* GetLevelMeter() override { return player.GetLevelMeter(); }
    int SetVolume(float volume, float maximum) override
    {
        player.SetMaxVolume(maximum);
        return player.SetVolume(volume);
    }
    int OnKey(const PlayerKey&) override { return 0; }
    void GetName(CStr& name) override { name = player.GetFileName(); }
    int HasPlaylist() override { return 0; }
    int PlayNext() override { return 0; }
    int PlayPrevious() override { return 0; }
    int CanShowLag() override { return player.HasVideo() ? 1 : 0; }
    double GetVideoLag() override { return player.GetVideoLag(); }
    int SetPreviewVolume(int32_t quality) override { return player.SetPreviewVolume(quality); }
    int32_t GetPreviewVolume() override { return player.GetPreviewVolume(); }
    int SeeksImmediately() override { return 1; }

    CSimplePlayer player;
};

// The window system on Qt's offscreen platform unless a display is set, the skin and the
// presentation module, as the program starts them.
class ViewServices {
public:
    ViewServices()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        started = WinSys_Start() && DlgMgr_Init("VelmorPC");
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        DXGraphics_Init();
    }
    ~ViewServices()
    {
        DXGraphics_Term();
        GIDX_Kill();
        Res_FreeModule(resources);
        DlgMgr_Kill();
        WinSys_Stop();
    }
    ViewServices(const ViewServices&) = delete;
    ViewServices& operator=(const ViewServices&) = delete;

    bool started = false;
    ResModule* resources = nullptr;
};

}  // namespace velmor
