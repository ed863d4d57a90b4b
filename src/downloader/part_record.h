#pragma once

// The ".part" files this player has started, kept in a small file in the cache folder. A download
// is listed before its transfer begins and forgotten when it ends, so after a crash the next start
// removes exactly the files this player left and never another program's partial downloads.

#include <QString>
#include <QStringList>

namespace downloads {

class PartRecord
{
public:
    // Reads the record at `file`; a missing or unreadable record lists nothing. An empty `file`
    // keeps the record in memory only.
    explicit PartRecord(QString file);

    // CACHE_DIR/partial_downloads.json
    static QString default_path();

    // Each change is on the disk when it returns. The error text, empty on success.
    QString add(const QString& part);
    QString remove(const QString& part);

    // Deletes the listed files that still exist, except `keep` (the files of running downloads),
    // and forgets them. Only files named like a download's leftover go, so a damaged record cannot
    // take anything else. A file that cannot be deleted stays listed for the next start. Returns
    // the number deleted.
    int sweep(const QStringList& keep);

    const QStringList& entries() const { return m_parts; }

private:
    QString save() const;

    QString m_file;
    QStringList m_parts;
};

} // namespace downloads
