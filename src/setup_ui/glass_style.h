#pragma once

// The glass window's style sheet: white text on the dark card, pill buttons, the accent on the
// primary button and on focused fields.

#include <QColor>
#include <QString>

namespace setup_ui {

QString style_sheet(QColor accent, const QString& displayFamily, const QString& textFamily);

} // namespace setup_ui
