#pragma once

// The running version and the comparison of version texts as release feeds write them
// ("v2.2.0", "2.10", "release 3").

#include "identity.h"

#include <QList>
#include <QString>

namespace version {

// The running version: an installed copy's release stamp, else the build's own (identity::APP_VERSION).
// Read once.
QString APP_VERSION();

// Every run of decimal digits in the text, in order, the first four of them; (0) when there is none.
// A run too long for 64 bits counts as the largest value rather than wrapping round.
QList<quint64> parse_version(const QString& text);

// Whether `candidate` is newer than `compared`, element by element from the left; when one is a
// prefix of the other the shorter is older ("2.1" is older than "2.1.0").
bool newer(const QString& candidate, const QString& compared = APP_VERSION());

} // namespace version
