#include "write_all.h"

#include <QFileDevice>

QString write_all(QFileDevice& file, QByteArrayView bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += n;
            continue;
        }
        // A refused write sets the text from the system's own error number.
        return file.error() != QFileDevice::NoError ? file.errorString()
                                                    : QStringLiteral("the file took no more bytes");
    }
    return {};
}
