#pragma once

#include <QString>

namespace crashlog {

// Opens crash.log in `logDir` for appending (held open for the life of the process), writes the
// start marker and arms the fatal-fault handler. Returns an error text, empty on success.
QString open(const QString& logDir);

// Failures that escape everything end in std::terminate; log them before the process goes.
void installTerminateHandler();

} // namespace crashlog
