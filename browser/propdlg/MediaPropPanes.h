// The panes of the media properties dialog: General, Audio (with the tempo override),
// Video (with orientation, image length and the thumbnail) and Tags. The pane manager's
// worker fills them: each group computes its texts and states under its own lock, and
// the UI thread puts them on the labels and buttons (Apply), so that graphic objects are
// only ever touched on the UI thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/FilePath.h"
#include "foundation/Str.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/GrobGroupBox.h"

namespace velmor {

class CGrobButton;
class CGrobComboBox;
class CGrobLabel;
class CGrobLabelPair;
class CMediaFile;
class CParseEntry;
class CVideoBuffer;

inline constexpr int32_t kMediaPropRowHeight = 16;
inline constexpr int32_t kMediaPropCaptionWidth = 80;
// The texts of a row without a value (an unknown tempo, a file without loop tags).
inline constexpr const char16_t* kMediaPropNoValue = u"-------";

// A group of a pane: a grey group box that answers its preferred height, with the lock
// around its fills, clicks and painting and the record it shows (one reference).
class CMediaPropGroup : public CGrobGroupBox {
public:
    CMediaPropGroup(CGrob* parent, int32_t height, CPointV inset);
    ~CMediaPropGroup() override;
    int32_t GetPreferredHeight() const { return m_height; }
    // The box less its inset on the left and top (and as much on the right).
    CRectV GetInnerRect() const;

protected:
    // Holds the record (null allowed) in place of the one held; under m_lock.
    void HoldMedia(CMediaFile* media);

    int32_t m_height;
    CPointV m_inset;
    CCritSection m_lock;
    CMediaFile* m_media = nullptr;
};

// A group of caption and value rows, stacked 16 pixels apart from the inner rectangle.
class CMediaPropRows : public CMediaPropGroup {
public:
    CMediaPropRows(CGrob* parent, std::initializer_list<const char16_t*> captions, int32_t height, CPointV inset);
    ~CMediaPropRows() override;

    int32_t GetRowCount() const { return int32_t(m_rows.size()); }
    // The text the row shows (UI thread).
    CStr GetRowText(int32_t row) const;
    CGrobLabelPair& GetRow(int32_t row) { return *m_rows[size_t(row)]; }
    // The texts a fill left, not yet shown.
    CStr GetPendingText(int32_t row);
    // UI thread: shows the texts of the last fill.
    void Apply();

    void SetPlacement(const CRectV& rect) override;

    // Any thread: the texts the next Apply shows (missing ones empty).
    void StoreTexts(std::vector<CStr> texts);

private:
    std::vector<std::unique_ptr<CGrobLabelPair>> m_rows;
    std::vector<CStr> m_pending;
    bool m_changed = false;
};

// A pane: filled with the skin's pane colour, stacked by the pane manager.
class CMediaPropPane : public CGrob {
public:
    explicit CMediaPropPane(CGrob* parent) : CGrob(parent, false) {}
    virtual int32_t GetPreferredHeight() const = 0;
    // UI thread: shows what the last fill computed.
    virtual void Apply() = 0;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
};

class CMediaPropGeneralPane : public CMediaPropPane {
public:
    explicit CMediaPropGeneralPane(CGrob* parent);
    // "File Size", "Duration", "Last Modified", "Location"; all empty without a record.
    void Fill(const CFilePathPtr& path, CMediaFile* media);
    int32_t GetPreferredHeight() const override { return m_rows.GetPreferredHeight(); }
    void Apply() override { m_rows.Apply(); }
    void SetPlacement(const CRectV& rect) override;
    CMediaPropRows& GetRows() { return m_rows; }

private:
    CMediaPropRows m_rows;
};

class CMediaPropAudioRows : public CMediaPropRows {
public:
    explicit CMediaPropAudioRows(CGrob* parent);
    ~CMediaPropAudioRows() override;
    // The stream facts, loop tags and tempo; a short audio-only file without a tempo is
    // handed to the analysis, whose entry is held until the next fill.
    void Fill(const CFilePathPtr& path, CMediaFile* media);
    bool HoldsParseEntry();

private:
    CParseEntry* m_parse = nullptr;
};

// "Override Detected BPM": doubling, halving or resetting the detected tempo of a short
// loop, and the choice of the high-quality stretching engine.
class CMediaPropBpmOverride : public CMediaPropGroup, public CGrobButtonListener {
public:
    enum Button { kDouble, kHalve, kReset, kHqs, kButtonCount };
    explicit CMediaPropBpmOverride(CGrob* parent);
    ~CMediaPropBpmOverride() override;

    // Holds the record (null allowed) and computes the texts and the toggle's state.
    void SetMedia(CMediaFile* media);
    // UI thread.
    void Apply();
    CGrobButton& GetButton(int32_t button) { return *m_buttons[size_t(button)]; }
    CStr GetDetectedText() const;
    CStr GetNewBpmText() const;
    CGrobLabel& GetExplanation() { return *m_text; }

    void SetPlacement(const CRectV& rect) override;
    void OnButtonClick(CGrobButton* button) override;

private:
    void RefreshLocked();

    std::unique_ptr<CGrobLabel> m_text;
    std::unique_ptr<CGrobLabelPair> m_detected;
    std::unique_ptr<CGrobLabelPair> m_newBpm;
    std::unique_ptr<CGrobButton> m_buttons[kButtonCount];
    CStr m_pendingDetected, m_pendingNew;
    bool m_pendingHqs = false;
    bool m_changed = false;
};

class CMediaPropAudioPane : public CMediaPropPane {
public:
    explicit CMediaPropAudioPane(CGrob* parent);
    int32_t GetPreferredHeight() const override;
    void Apply() override;
    // Shows or hides the tempo override, placing the pane again in its rectangle.
    void ShowOverride(bool show);
    bool IsOverrideShown() const { return m_showOverride != 0; }
    void SetPlacement(const CRectV& rect) override;
    CMediaPropAudioRows& GetRows() { return m_rows; }
    CMediaPropBpmOverride& GetOverride() { return m_override; }

private:
    CMediaPropAudioRows m_rows;
    CMediaPropBpmOverride m_override;
    int32_t m_showOverride = 1;
};

// "Orientation": four quarter turns as a radio group, written to the record.
class CMediaPropOrientation : public CMediaPropGroup, public CGrobButtonListener {
public:
    explicit CMediaPropOrientation(CGrob* parent);
    ~CMediaPropOrientation() override;
    void SetMedia(CMediaFile* media);
    void Apply();
    CGrobButton& GetButton(int32_t index) { return *m_buttons[size_t(index)]; }
    void SetPlacement(const CRectV& rect) override;
    void OnButtonClick(CGrobButton* button) override;

private:
    std::unique_ptr<CGrobButton> m_buttons[4];
    bool m_pendingEnabled = false;
    int32_t m_pendingPressed = -1;
    bool m_changed = false;
};

// "Image Length": how long a still picture lasts when placed in a mix.
class CMediaPropImageLength : public CMediaPropGroup, public CGrobComboListener {
public:
    static constexpr int32_t kChoiceCount = 24;
    static const int32_t kSeconds[kChoiceCount];
    static const char16_t* const kLabels[kChoiceCount];

    explicit CMediaPropImageLength(CGrob* parent);
    ~CMediaPropImageLength() override;
    void SetMedia(CMediaFile* media);
    void Apply();
    // A choice of the user: stores the entry's seconds (index clamped to 0..23).
    void Choose(int32_t index);
    CGrobComboBox& GetList() { return *m_list; }
    void SetPlacement(const CRectV& rect) override;
    void OnComboChange(CGrobComboBox* combo) override;

private:
    std::unique_ptr<CGrobComboBox> m_list;
    int32_t m_pendingIndex = -1;
    bool m_changed = false;
};

// "Frame Rate", "Data Rate", "Sample Size", "Width / Height", "Format", "Interlaced".
class CMediaPropVideoRows : public CMediaPropRows {
public:
    explicit CMediaPropVideoRows(CGrob* parent);
};

class CMediaPropVideoPane : public CMediaPropPane {
public:
    // Thumbnail states.
    static constexpr int32_t kThumbNone = 0;
    static constexpr int32_t kThumbWanted = 1;
    static constexpr int32_t kThumbArrived = 2;

    explicit CMediaPropVideoPane(CGrob* parent);
    ~CMediaPropVideoPane() override;
    // The stream facts, then the media of the groups and of the thumbnail.
    void Fill(const CFilePathPtr& path, CMediaFile* media);
    int32_t GetPreferredHeight() const override;
    void Apply() override;

    CMediaPropVideoRows& GetRows() { return m_rows; }
    CMediaPropOrientation& GetOrientation() { return m_orientation; }
    CMediaPropImageLength& GetImageLength() { return m_length; }
    const CRectV& GetThumbnailRect() const { return m_thumbRect; }
    CCritSection& GetLock() { return m_lock; }

    // The thumbnail part, under GetLock (the pane manager drives it).
    int32_t m_thumbState = kThumbNone;
    CFilePathPtr m_thumbPath;
    CMediaFile* m_thumbMedia = nullptr;
    CVideoBuffer* m_picture = nullptr;
    double m_hiResTime = -1.0;

    // The picture with a reference, or null.
    CVideoBuffer* GetPicture();

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    void PaintThumbnail(CDrawDC& dc);

    CCritSection m_lock;
    CMediaPropVideoRows m_rows;
    CMediaPropOrientation m_orientation;
    CMediaPropImageLength m_length;
    CRectV m_thumbRect;
    bool m_pendingLengthVisible = false;
    bool m_changed = false;
};

// "Album", "Artist", "Author", "Title", "Genre", "Comment", "Bpm", "Created with".
class CMediaPropTagRows : public CMediaPropRows {
public:
    explicit CMediaPropTagRows(CGrob* parent);
    void Fill(const CFilePathPtr& path, CMediaFile* media);
};

class CMediaPropTagsPane : public CMediaPropPane {
public:
    explicit CMediaPropTagsPane(CGrob* parent);
    void Fill(const CFilePathPtr& path, CMediaFile* media);
    int32_t GetPreferredHeight() const override { return m_rows.GetPreferredHeight(); }
    void Apply() override { m_rows.Apply(); }
    void SetPlacement(const CRectV& rect) override;
    CMediaPropTagRows& GetRows() { return m_rows; }

private:
    CMediaPropTagRows m_rows;
};

// The texts of the size and time rows, for the general pane and its tests.
CStr MediaProp_FormatFileSize(uint64_t bytes);
// A last-write time in 100-ns units since 1601, as local time.
CStr MediaProp_FormatFileTime(uint64_t fileTime);

}  // namespace velmor
