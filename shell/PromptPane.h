// CPromptPane: the help-prompt pane of the main frame, which shows the title and blurb of
// the prompt of whatever is under the mouse. Graphic objects and windows register their
// prompt ids with it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/post/WindowPost.h"
#include "toolkit/Grob.h"

namespace velmor {

class CGrobLabel;

class CPromptPane : public CGrob {
public:
    // The main frame makes the program's one pane; it serves every registration until
    // it is destroyed.
    explicit CPromptPane(CGrob* parent);
    ~CPromptPane() override;

    // The program's pane, or null while there is none.
    static CPromptPane* Get();

    // Registers the element (a graphic object or a native window) under the id, or
    // changes its id. The pair's index.
    int32_t SetWndPrompt(const CGrob* grob, int32_t promptId) { return SetKeyPrompt(KeyOf(grob), promptId); }
    int32_t SetWndPrompt(WindowId window, int32_t promptId) { return SetKeyPrompt(KeyOf(window), promptId); }
    // Removes the element's pair, if any.
    void RemoveWnd(const CGrob* grob) { RemoveKey(KeyOf(grob)); }
    void RemoveWnd(WindowId window) { RemoveKey(KeyOf(window)); }
    // The index of the element's pair, or -1.
    int32_t FindWnd(const CGrob* grob) const { return FindKey(KeyOf(grob)); }
    int32_t FindWnd(WindowId window) const { return FindKey(KeyOf(window)); }
    int32_t GetRegisteredCount() const { return int32_t(m_registry.size()); }

    // The highlighted popup-menu command's prompt, shown while a menu is open; 0 returns
    // to the prompt under the cursor.
    void SetMenuPrompt(int32_t promptId) { m_menuPrompt = promptId; }
    // The prompt id for the current mouse position, 0 for none.
    int32_t GetPromptUnderCursor();
    // The id shown now (0 before the first update).
    int32_t GetShownId() const { return m_shownId; }
    bool IsTutorialShown() const { return m_tutorialShown; }
    CGrobLabel* GetTitleLabel() const { return m_title.get(); }
    CGrobLabel* GetBlurbLabel() const { return m_blurb.get(); }
    CGrobLabel* GetTutorialLabel() const { return m_tutorial.get(); }

    void SetPlacement(const CRectV& rect) override;
    void OnTick(const CGrobTickInfo& tick) override;
    // The pane keeps nothing between runs: one empty chunk.
    int32_t Serialize(CBinArchive& archive) override;

private:
    static uintptr_t KeyOf(const CGrob* grob) { return reinterpret_cast<uintptr_t>(grob); }
    static uintptr_t KeyOf(WindowId window) { return uintptr_t(window); }
    int32_t SetKeyPrompt(uintptr_t key, int32_t promptId);
    void RemoveKey(uintptr_t key);
    int32_t FindKey(uintptr_t key) const;
    int32_t RegisteredId(uintptr_t key) const;
    void Show(int32_t id);

    std::vector<std::pair<uintptr_t, int32_t>> m_registry;  // sorted by key
    std::unique_ptr<CGrobLabel> m_title;
    std::unique_ptr<CGrobLabel> m_blurb;
    std::unique_ptr<CGrobLabel> m_tutorial;
    int32_t m_shownId = 0;
    int32_t m_menuPrompt = 0;
    bool m_tutorialShown = false;
};

// Connects the pane and the prompt store to the graphic objects (at application start).
void PromptPane_ConnectGrobs();

}  // namespace velmor
