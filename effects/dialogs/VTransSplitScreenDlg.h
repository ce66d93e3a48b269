// CVTransSplitScreenDlg: the Split Screen settings (template 15247): the split direction,
// the aspect ratio kept or not, the border width and the border colour, each set into the
// transition as a whole record that the next composed frame uses.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/dialogs/VTransDlg.h"
#include "toolkit/Win32Button.h"
#include "toolkit/Win32ColorCtrl.h"
#include "toolkit/Win32Trackbar.h"

namespace velmor {

class CVTransSplitScreen;

inline constexpr int32_t kSplitScreenTemplate = 15247;

class CVTransSplitScreenDlg final : public CVTransDlg {
public:
    static constexpr int32_t kVerticalId = 217;
    static constexpr int32_t kAspectId = 221;
    static constexpr int32_t kColourId = 219;
    static constexpr int32_t kBorderId = 3028;

    CVTransSplitScreenDlg(CWndCore* parent, CVTransSplitScreen& transition);

protected:
    void OnCreate() override;
    void OnHScroll(int32_t id) override;
    void OnCommand(int32_t id) override;

private:
    // Changes one field of a copy of the record and sets it whole.
    template <class Change>
    void Edit(Change change);

    CVTransSplitScreen& m_transition;
    CWin32Button m_vertical;
    CWin32Button m_aspect;
    CWin32Trackbar m_border;
    CWin32ColorCtrl m_colour;
};

}  // namespace velmor
