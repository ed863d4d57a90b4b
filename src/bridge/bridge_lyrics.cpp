// Lyrics sync: the listener's "download all lyrics", the quiet weekly sync after start, and the folder.

#include "bridge.h"
#include "lyrics_store.h"
#include "lyrics_sync.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QUrl>

namespace {

// The lyrics status object, read afresh, followed by the sync's own members.
QString lyricsReport(const LyricsStore& store, const Json& extra)
{
    Json report = store.status();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        report[it.key()] = it.value();
    return QString::fromStdString(jsonutil::spaced(report));
}

} // namespace

void Bridge::downloadLyrics()
{
    syncLyrics(false);
}

void Bridge::openLyricsFolder()
{
    if (!m_services.lyrics) return;
    const QString dir = m_services.lyrics->userDir();
    QDir().mkpath(dir);
    QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

void Bridge::syncLyrics(bool quiet)
{
    // One sync at a time; the page already sees the running one's reports.
    if (m_lyricsBusy || !m_services.lyrics) return;
    m_lyricsBusy = true;
    LyricsStore* store = m_services.lyrics;
    catalog::Catalog* catalog = m_services.catalog;
    emit lyricsStatus(lyricsReport(*store, {{"busy", true}, {"n", 0}, {"t", 0}}));

    const QPointer<Bridge> self(this);
    TaskRunner* tasks = &m_tasks; // outlives the sync: its destructor waits for it
    m_tasks.run<int>(
        [self, tasks, store, catalog] {
            // The report is built on the worker, where counting the folder costs the page nothing.
            return lyrics::sync(*catalog, store->userDir(), [self, tasks, store](int handled, int total) {
                const QString report = lyricsReport(*store, {{"busy", true}, {"n", handled}, {"t", total}});
                tasks->post([self, report] {
                    if (self) emit self->lyricsStatus(report);
                });
            });
        },
        [this, store, quiet](const int& count, const QString& error) {
            m_lyricsBusy = false;
            if (!error.isEmpty()) {
                emit lyricsStatus(lyricsReport(*store, {{"busy", false}, {"error", error.toStdString()}}));
                if (!quiet)
                    emit toast(QStringLiteral("err"), QStringLiteral("lyrics refresh failed: ") + error);
                return;
            }
            emit lyricsStatus(lyricsReport(*store, {{"busy", false}}));
            rebuildLyricsSearch();
            if (!quiet)
                emit toast(QStringLiteral("ok"),
                           QStringLiteral("lyrics refreshed for %1 songs").arg(lyrics::withThousands(count)));
        });
}

void Bridge::scheduleQuietLyricsSync()
{
    // Once per run: a page that reloads doesn't start another.
    if (m_lyricsTimer || !m_services.lyrics) return;
    const Json status = m_services.lyrics->status();
    const Json* synced = jsonutil::member(status, "synced");
    const qint64 last = synced ? jsonutil::toInt(*synced).value_or(0) : 0;
    if (QDateTime::currentSecsSinceEpoch() - last <= LYRICS_STALE_SECS) return;
    m_lyricsTimer = new QTimer(this);
    m_lyricsTimer->setObjectName(QStringLiteral("quietLyricsSync"));
    m_lyricsTimer->setSingleShot(true);
    m_lyricsTimer->setInterval(LYRICS_QUIET_DELAY_MS);
    connect(m_lyricsTimer, &QTimer::timeout, this, [this] { syncLyrics(true); });
    m_lyricsTimer->start();
}
