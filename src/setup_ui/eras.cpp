/*
 * Reads the covers from a folder in table order, skipping unreadable ones, so positions may not
 * match ERAS.
 */
#include "eras.h"

#include <QDir>

namespace setup_ui {

Covers load_covers(const QString& folder)
{
    Covers covers;
    const QDir dir(folder);
    for (const Era& era : ERAS) {
        QImage image(dir.filePath(QString::fromLatin1(era.file)));
        if (!image.isNull()) covers.push_back({QString::fromUtf8(era.name), std::move(image)});
    }
    return covers;
}

} // namespace setup_ui
