#pragma once

// Writing to an open file so that a failure names its cause. Qt answers a short write (the disk
// filled up part-way) with a short count and no error, and a later close() clears the error text,
// so "Unknown error" is all a caller would have to show.

#include <QByteArrayView>
#include <QString>

class QFileDevice;

// Writes every byte, going on after a short write until the system refuses and says why
// ("No space left on device"). Returns the error text, empty on success. Read it before closing.
QString write_all(QFileDevice& file, QByteArrayView bytes);
