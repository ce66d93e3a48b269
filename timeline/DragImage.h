// CDragImage: a two-pixel vertical line at a time over a band of a view, drawn over
// everything the tree painted. It keeps the line as a ready picture, so moving it costs
// one copy and the tree underneath is never repainted for it.
#pragma once

#include <cstdint>

#include "toolkit/GrobSprite.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CGrob;
class CTimeline;

// What the line's owner answers: the column of a time, rounded down.
class CDragImageOwner {
public:
    virtual int32_t TimeToColumn(double seconds) = 0;

protected:
    ~CDragImageOwner() = default;
};

class CDragImage : public CGrobSprite {
public:
    // Kind 0 follows the document's play position; any other kind draws at SetTime's time.
    CDragImage(CGrob* owner, int32_t kind, CTimeline* document, CDragImageOwner* columns);
    ~CDragImage() override;

    // The band the line spans; the picture is redrawn only when the band changes.
    int32_t SetRect(const CRectV& band);
    const CRectV& GetBand() const { return m_band; }
    void SetTime(double seconds) { m_time = seconds; }
    // On the drawn line, or one pixel to either side of it.
    bool HitTest(const CPointV& point) const;
    // How often the picture was made, for checks.
    int32_t GetPictureCount() const { return m_pictures; }

    CRectV GetRect() override { return m_drawn; }
    void Advance() override;
    void Paint(CDrawDC& dc) override;

private:
    CGrob* m_owner;
    int32_t m_kind;
    CTimeline* m_document;
    CDragImageOwner* m_columns;
    double m_time = 0.0;
    CRectV m_drawn;
    CRectV m_band;
    CDrawDC m_picture;
    int32_t m_pictureStale = 0;
    int32_t m_pictures = 0;
};

}  // namespace velmor
