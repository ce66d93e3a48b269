// CCacheDlg: the cache dialog (template 369): what the cache is, where it lies and the
// room left there; removing parsing information or all information not used for a
// chosen time; moving the cache or going back to the default folder.
// CCacheMissingDlg: the modeless message that the cache folder's volume is gone
// (template 15319).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "platform/fs/Mounts.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobButton;
class CGrobDivider;
class CGrobLabel;

inline constexpr int32_t kCacheDlgTemplate = 369;
inline constexpr int32_t kCacheMissingTemplate = 15319;

class CCacheDlg : public CWndBase, public CGrobButtonListener {
public:
    static constexpr int32_t kTextId = 1201;
    static constexpr int32_t kDividerId = 1202;
    static constexpr int32_t kLocationId = 1203;
    static constexpr int32_t kDefaultId = 1204;
    static constexpr int32_t kChangeId = 1205;
    static constexpr int32_t kRemoveParsingId = 1206;
    static constexpr int32_t kRemoveAllId = 1207;
    static constexpr int32_t kCloseId = 2;

    explicit CCacheDlg(WindowId owner);
    ~CCacheDlg() override;

    // False, after saying why, while a render or an upload runs.
    bool CanModify();
    void UpdateLocationText();
    // Makes folder the media cache folder once every open mix was closed for reloading;
    // false when nothing may change or the prompt was declined.
    bool ApplyLocation(const CStr& folder);
    // Deletes the cache files and records not used for hours (0: all); with all the
    // seek indexes, signatures and, with configuration, the media records too.
    void Purge(int32_t hours, bool all, bool configuration);
    // Purge with the mount table given (the shared-location test reads it).
    void PurgeWith(int32_t hours, bool all, bool configuration, const std::vector<MountEntry>& mounts);
    void OnButton(int32_t id);

    const CStr& GetLocationText() const { return m_locationText; }
    CGrobButton* GetButton(int32_t id) const;
    CGrobLabel* GetTextLabel() const { return m_text.get(); }

protected:
    void OnCreate() override;
    void OnButtonClick(CGrobButton* button) override;

private:
    int32_t ChooseAge(CGrobButton* button);

    CStr m_locationText;
    std::unique_ptr<CGrobLabel> m_text;
    std::unique_ptr<CGrobLabel> m_location;
    std::unique_ptr<CGrobDivider> m_divider;
    std::unique_ptr<CGrobButton> m_buttons[5];
};

// The message kinds: their skin icons.
inline constexpr int32_t kCacheMissingWarning = 384;
inline constexpr int32_t kCacheMissingError = 385;
inline constexpr int32_t kCacheMissingInformation = 386;

class CCacheMissingDlg : public CWndBase, public CGrobButtonListener {
public:
    static constexpr int32_t kIconId = 1301;
    static constexpr int32_t kTextId = 1302;
    static constexpr int32_t kOkId = 1;

    // kind: one of the icons above.
    CCacheMissingDlg(const CStr& text, int32_t kind);
    ~CCacheMissingDlg() override;

    const CStr& GetText() const { return m_message; }
    int32_t GetKind() const { return m_kind; }
    CGrobButton* GetOkButton() const { return m_ok.get(); }

protected:
    void OnCreate() override;
    void OnButtonClick(CGrobButton* button) override;

private:
    CStr m_message;
    int32_t m_kind;
    std::unique_ptr<CGrobLabel> m_icon;
    std::unique_ptr<CGrobLabel> m_text;
    std::unique_ptr<CGrobButton> m_ok;
};

}  // namespace velmor
