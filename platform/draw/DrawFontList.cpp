/*
 * Builds the family list from two queries of Qt's font database: the Latin families go into a set,
 * then each installed family is tested against it.
 */
#include "platform/draw/DrawFontList.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>

namespace velmor {

// Qt's font database is filled from fontconfig; it needs the application object.
std::vector<DrawFontFamily> DrawFont_ListFamilies()
{
    std::vector<DrawFontFamily> families;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return families;
    const QStringList latin = QFontDatabase::families(QFontDatabase::Latin);
    // A set makes the Latin test one hash lookup per family instead of a scan of the list.
    const QSet<QString> latinSet(latin.begin(), latin.end());
    for (const QString& family : QFontDatabase::families()) {
        DrawFontFamily entry;
        entry.face = family.toStdU16String();
        entry.scalable = QFontDatabase::isSmoothlyScalable(family) && !QFontDatabase::isBitmapScalable(family);
        entry.latin = latinSet.contains(family);
        families.push_back(std::move(entry));
    }
    return families;
}

}  // namespace velmor
