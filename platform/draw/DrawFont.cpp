// Logical fonts over QFont. The program names the faces of its original platform
// ("Arial", "Georgia", "MS Sans Serif"); fontconfig's substitution rules pick the
// installed family that stands in for each, and a positive height is a cell height
// (ascent + descent), converted to the em size that gives it.
#include <fontconfig/fontconfig.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "platform/draw/DrawInternal.h"

namespace velmor {
namespace {

constexpr int32_t kDefaultCellHeight = 16;

QString FontFace(const DrawFontSpec& spec)
{
    int length = 0;
    while (length < kFontFaceSize && spec.face[length]) ++length;
    return QString::fromUtf16(spec.face, length);
}

// The family fontconfig matches for the face; the face itself when nothing matches.
QString ResolveFamily(const QString& face)
{
    QByteArray name = (face.isEmpty() ? QStringLiteral("sans-serif") : face).toUtf8();
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return face;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QString family = face;
    FcChar8* matched = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched)
        family = QString::fromUtf8(reinterpret_cast<const char*>(matched));
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return family;
}

void SetEmPixels(QFont& font, double pixels)
{
    // Our images are 96 dpi, where one point is 4/3 pixel.
    font.setPointSizeF(std::max(pixels, 1.0) * 72.0 / 96.0);
}

QFontMetricsF Metrics(const QFont& font)
{
    QImage device = DrawImage_New(1, 1);
    return QFontMetricsF(font, &device);
}

int CellHeight(const QFont& font)
{
    QImage device = DrawImage_New(1, 1);
    QFontMetrics metrics(font, &device);
    return metrics.ascent() + metrics.descent();
}

}  // namespace

DrawFont* DrawFont_Create(const DrawFontSpec& spec)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;

    QFont font(ResolveFamily(FontFace(spec)));
    font.setWeight(QFont::Weight(std::clamp(spec.weight ? spec.weight : kFontWeightNormal, 1, 1000)));
    font.setItalic(spec.italic != 0);
    font.setUnderline(spec.underline != 0);
    font.setStrikeOut(spec.strikeOut != 0);
    font.setStyleStrategy(spec.quality == kFontQualityNonAntialiased ? QFont::NoAntialias : QFont::PreferAntialias);

    if (spec.height < 0) {
        SetEmPixels(font, -double(spec.height));
    } else {
        constexpr double kProbe = 100.0;
        SetEmPixels(font, kProbe);
        double cellPerEm = Metrics(font).height() / kProbe;
        double cell = spec.height > 0 ? spec.height : kDefaultCellHeight;
        double em = cellPerEm > 0 ? cell / cellPerEm : cell;
        SetEmPixels(font, em);
        // Ascent and descent are rounded one by one; shrink until their sum is the cell.
        for (int step = 0; step < 8 && CellHeight(font) > cell; ++step) SetEmPixels(font, em -= 0.25);
    }
    if (spec.width > 0) {
        double average = Metrics(font).averageCharWidth();
        if (average > 0) font.setStretch(std::clamp(int(std::lround(100.0 * spec.width / average)), 1, 4000));
    }

    auto* result = new DrawFont;
    result->spec = spec;
    result->spec.face[kFontFaceSize - 1] = 0;
    result->font = font;
    return result;
}

bool DrawFont_GetSpec(const DrawFont* font, DrawFontSpec& spec)
{
    if (!font) return false;
    spec = font->spec;
    return true;
}

std::string DrawFont_GetFamily(const DrawFont* font)
{
    if (!font) return {};
    return font->font.family().toStdString();
}

}  // namespace velmor
