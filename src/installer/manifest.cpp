/*
 * Converts a list of payload names to the manifest's text and back, and probes, reads or replaces
 * the file that holds it. The header line decides: without it, a file counts as no manifest and
 * yields no names.
 */
#include "install_ops.h"
#include "manifest.h"
#include "payload.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace installer {

namespace {

constexpr char HEADER[] = "# sonvey player install manifest 1";

} // namespace

QByteArray manifest_text(const QStringList& names)
{
    QByteArray text = QByteArray(HEADER) + '\n';
    for (const QString& name : names)
        text += name.toUtf8() + '\n';
    return text;
}

QStringList parse_manifest(const QByteArray& text)
{
    QStringList names;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != HEADER) return names;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString name = QString::fromUtf8(lines.at(i));
        // The text ends with a newline, so the split leaves an empty last piece, which is skipped
        // here.
        if (!name.isEmpty() && entry_refusal(name).isEmpty()) names << name;
    }
    return names;
}

bool has_manifest(const QString& folder)
{
    QFile file(QDir(folder).filePath(QLatin1String(MANIFEST_NAME)));
    return file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == HEADER;
}

QStringList read_manifest(const QString& folder)
{
    QFile file(QDir(folder).filePath(QLatin1String(MANIFEST_NAME)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return parse_manifest(file.readAll());
}

QString write_manifest(const QString& folder, const QStringList& names)
{
    QSaveFile file(QDir(folder).filePath(QLatin1String(MANIFEST_NAME)));
    const QByteArray text = manifest_text(names);
    // commit comes last, so a failed open or a short write leaves the previous manifest in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    return {};
}

} // namespace installer
