/*
 * Determines the running version and compares version texts as lists of up to four numbers,
 * ignoring the characters between them.
 */
#include "paths.h"
#include "release_flavour.h"
#include "version.h"

#include <limits>

namespace version {

QString APP_VERSION()
{
    // The static is initialised once, even with several threads calling, so the stamp is read a
    // single time.
    static const QString running = [] {
        const QString stamped = paths::PACKAGED() ? paths::stamped_version(paths::BUNDLE_DIR()) : QString();
        return stamped.isEmpty() ? QString::fromLatin1(identity::APP_VERSION) : stamped;
    }();
    return running;
}

QList<quint64> parse_version(const QString& text)
{
    constexpr quint64 MAX = std::numeric_limits<quint64>::max();
    QList<quint64> parts;
    qsizetype i = 0;
    while (i < text.size() && parts.size() < 4) {
        if (text[i].unicode() < '0' || text[i].unicode() > '9') {
            ++i;
            continue;
        }
        quint64 value = 0;
        for (; i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i) {
            const quint64 digit = text[i].unicode() - '0';
            // The division tests whether another digit fits before multiplying. At
            // 1844674407370955161 a 5 still fits and gives the maximum, while a 6 sets the value
            // to the maximum, where it stays for further digits.
            value = value > (MAX - digit) / 10 ? MAX : value * 10 + digit;
        }
        parts << value;
    }
    if (parts.isEmpty()) parts << 0;
    return parts;
}

bool newer(const QString& candidate, const QString& compared)
{
    const QList<quint64> a = parse_version(candidate);
    const QList<quint64> b = parse_version(compared);
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        // Numbers are compared, not text, so "2.10" is newer than "2.9" because 10 > 9.
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return a.size() > b.size();
}

} // namespace version
