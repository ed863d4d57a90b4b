#pragma once

// Folding for matching lyrics: letter case, accents and a few letters that don't decompose are
// ignored, the same way the page folds its search, so "strasse" finds "Straße".

#include <QString>
#include <QStringView>

namespace lyrics {

// Lower case, accents dropped, ß as ss and the like; punctuation and spaces stay.
QString fold(QStringView text);
// A word as matching sees it: folded, with everything but letters and digits left out
// ("Don't," gives "dont"). Empty for a word of punctuation only.
QString fold_word(QStringView word);

// Han, kana and Hangul: scripts written without spaces, so one written "word" holds many.
bool hasUnspacedScript(QStringView text);

} // namespace lyrics
