/*
 * Reduces lyrics and queries to one form in which they can be compared. fold lowers the case,
 * decomposes and then drops or replaces characters one by one; fold_word works on its result and
 * keeps letters and digits alone. Both sides of a comparison must go through the same function to
 * match. hasUnspacedScript is a separate range test that changes nothing.
 */
#include "lyrics_fold.h"

namespace lyrics {

namespace {

// The combining marks the page strips after decomposing.
bool isCombining(char16_t c)
{
    return (c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff) ||
           (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f);
}

// Letters that don't decompose, and the typographic quotes and dashes.
const char* special(char16_t c)
{
    switch (c) {
    case u'ß':
    case u'ẞ': return "ss";
    case u'æ': return "ae";
    case u'œ': return "oe";
    case u'ø': return "o";
    case u'ł': return "l";
    case u'đ':
    case u'ð': return "d";
    case u'þ': return "th";
    case u'ı': return "i";
    case u'‘':
    case u'’':
    case u'ʼ': return "'";
    case u'“':
    case u'”': return "\"";
    case u'–':
    case u'—': return "-";
    default: return nullptr;
    }
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7f) return false;
    return true;
}

} // namespace

QString fold(QStringView text)
{
    // ASCII holds nothing to decompose or replace, so lower case alone gives the same result as
    // the full path.
    if (isAscii(text)) return text.toString().toLower();
    // Lowering comes first so that Æ reaches special as æ and becomes ae; decomposing splits é
    // into e and a mark, which the loop drops.
    const QString decomposed = text.toString().toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (isCombining(c.unicode())) continue;
        if (const char* replacement = special(c.unicode()))
            out += QLatin1String(replacement);
        else
            out += c;
    }
    return out;
}

QString fold_word(QStringView word)
{
    const QString folded = fold(word);
    QString out;
    out.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar c = folded[i];
        // A surrogate pair is one character: both halves are kept or dropped together, and the
        // extra step passes the low half.
        if (c.isHighSurrogate() && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, folded[i + 1]);
            if (QChar::isLetterOrNumber(point)) out += QStringView(folded).sliced(i, 2);
            ++i;
            continue;
        }
        if (c.isLetterOrNumber()) out += c;
    }
    return out;
}

bool hasUnspacedScript(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x3400 && u <= 0x4dbf) || (u >= 0x4e00 && u <= 0x9fff) ||
            (u >= 0xac00 && u <= 0xd7af) || (u >= 0xf900 && u <= 0xfaff))
            return true;
    }
    return false;
}

} // namespace lyrics
