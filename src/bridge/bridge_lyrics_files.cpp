// Lyrics as files: the timed lyrics written beside each download (and removed with it), and the
// song page's "save lyrics as…".

#include "bridge.h"
#include "download_names.h"
#include "library.h"
#include "logging.h"
#include "lyrics_beside.h"
#include "lyrics_export.h"
#include "lyrics_store.h"
#include "song_details.h"

#include <QDir>
#include <QFileDialog>

namespace {

// Two paths turn a song's lyrics into files: writeLyricsBeside puts them next to an audio file and
// reports problems only to the log, while saveLyricsAs asks where to save and answers with a
// toast. Both look up the song and the settings first, then give the task runner a copy of the
// song. There lyricsRecord takes the saved record if it holds lyrics and turns to the song's
// details otherwise. A record counts as holding lyrics when its "lyrics" string is not blank or
// its "words" array is not empty.
bool hasLyricsText(const Json& record)
{
    const Json* text = jsonutil::member(record, "lyrics");
    const Json* words = jsonutil::member(record, "words");
    return (text && text->is_string() && !QString::fromStdString(text->get<std::string>()).trimmed().isEmpty()) ||
           (words && words->is_array() && !words->empty());
}

// The song's lyrics: the saved file, else its detail record (cached or fetched) when the catalog
// lists it with lyrics. Null when there are none; runs on the task runner.
Json lyricsRecord(const LyricsStore* store, catalog::SongDetails* details, qint64 songId, bool listed)
{
    if (store) {
        Json saved = store->get(songId);
        // A saved record without lyrics does not end the search; the details below still get their
        // turn.
        if (hasLyricsText(saved)) return saved;
    }
    // With `listed` false the details are not asked at all, so a song without the catalog's mark
    // costs no fetch here.
    if (!details || !listed) return nullptr;
    try {
        Json detail = details->detail(songId);
        // Callers test only for null, so a detail record that holds no lyrics has to become null
        // here.
        return hasLyricsText(detail) ? detail : Json(nullptr);
    } catch (const std::exception&) {
        // A failed lookup ends like a song without lyrics: nothing is written beside the download,
        // and "save as" says there are none.
        return nullptr;
    }
}

bool listedWithLyrics(const Json& song)
{
    const Json* lyr = jsonutil::member(song, "lyr");
    return lyr && jsonutil::isTruthy(*lyr);
}

} // namespace

bool Bridge::lyricsBesideDownloads() const
{
    const Json* setting = jsonutil::member(m_services.library->settings(), "lyricsBesideDownloads");
    // A setting that was never stored counts as on; only a stored falsy value turns the files off.
    return !setting || jsonutil::isTruthy(*setting);
}

void Bridge::writeLyricsBeside(int songId, const QString& audioPath)
{
    const std::optional<Json> song = songById(songId);
    if (!song || !lyricsBesideDownloads()) return;
    // The task captures no `this`: it works on its own copy of the song and on the two service
    // pointers, away from the bridge's members.
    m_tasks.run([store = m_services.lyrics, details = m_services.details, songId, audioPath, song = *song]() -> std::any {
        const Json record = lyricsRecord(store, details, songId, listedWithLyrics(song));
        if (record.is_null()) return {};
        const lyrics::BesideResult result = lyrics::write_beside(audioPath, song, record);
        if (!result.problem.isEmpty())
            qCInfo(lcDownloader, "timed lyrics not written for %d: %s", songId, qUtf8Printable(result.problem));
        return {};
    }, [](const std::any&, const QString&) {});
}

void Bridge::setSavePicker(SavePicker picker)
{
    // Once set, this picker comes before both the environment variable and the file dialog in
    // saveLyricsAs.
    m_savePicker = std::move(picker);
}

void Bridge::saveLyricsAs(int songId, const QString& form)
{
    // Each form maps to its file ending and dialog filter. Three forms share .lrc, so the worker
    // below goes by `form`, not by the ending of the chosen path.
    static const QHash<QString, std::pair<QString, QString>> forms = {
        {QStringLiteral("words"), {QStringLiteral(".lrc"), QStringLiteral("word-timed lyrics (*.lrc)")}},
        {QStringLiteral("lines"), {QStringLiteral(".lrc"), QStringLiteral("line-timed lyrics (*.lrc)")}},
        {QStringLiteral("plain"), {QStringLiteral(".lrc"), QStringLiteral("plain lyrics (*.lrc)")}},
        {QStringLiteral("ttml"), {QStringLiteral(".ttml"), QStringLiteral("timed text (*.ttml)")}},
    };
    const std::optional<Json> song = songById(songId);
    const auto chosen = forms.constFind(form);
    // Unknown forms stop here, which is why the worker can treat whatever is not "ttml", "words"
    // or "lines" as plain.
    if (!song || chosen == forms.cend()) {
        emit toast(QStringLiteral("err"), QStringLiteral("these lyrics can't be saved"));
        return;
    }
    // A missing, non-string or empty "downloadDir" falls back to the home folder.
    const Json* folderSetting = jsonutil::member(m_services.library->settings(), "downloadDir");
    const QString folder = folderSetting && folderSetting->is_string() && !folderSetting->get_ref<const std::string&>().empty()
                               ? jsonutil::toQString(folderSetting->get<std::string>())
                               : QDir::homePath();
    const QString start = QDir(folder).filePath(downloads::base_name(*song) + chosen->first);
    QString path;
    const QString automated = qEnvironmentVariable("SONVEY_PICK_SAVE");
    if (m_savePicker)
        path = m_savePicker(m_services.window, QStringLiteral("save lyrics as"), start, chosen->second);
    else if (!automated.isEmpty())
        path = automated;
    else
        path = QFileDialog::getSaveFileName(m_services.window, QStringLiteral("save lyrics as"), start, chosen->second);
    // An empty path means the dialog was cancelled, so it ends without a toast.
    if (path.isEmpty()) return;

    m_tasks.run<QString>(
        [store = m_services.lyrics, details = m_services.details, songId, song = *song, form, path] {
            // Passing true skips the catalog's mark: on a direct request the details are tried
            // even for a song not listed with lyrics.
            const Json record = lyricsRecord(store, details, songId, true);
            // Throwing is how the worker reports failure: the task runner catches it and hands its
            // text to the completion below as `error`.
            if (record.is_null()) throw std::runtime_error("this song has no lyrics");
            QString text;
            if (form == QLatin1String("ttml"))
                text = lyrics::ttml_text(song, record);
            else
                text = lyrics::timed_lrc_text(song, record,
                                              form == QLatin1String("words")   ? lyrics::LrcForm::Words
                                              : form == QLatin1String("lines") ? lyrics::LrcForm::Lines
                                                                               : lyrics::LrcForm::Plain);
            const QString error = lyrics::write_whole_file(path, text.toUtf8());
            if (!error.isEmpty()) throw std::runtime_error(error.toLower().toStdString());
            return path;
        },
        [this](const QString& saved, const QString& error) {
            if (!error.isEmpty()) {
                qCWarning(lcBridge, "could not save lyrics: %s", qUtf8Printable(error));
                emit toast(QStringLiteral("err"), QStringLiteral("could not save lyrics: ") + error);
                return;
            }
            emit toast(QStringLiteral("ok"), QStringLiteral("lyrics saved · ") + QDir::toNativeSeparators(saved));
        });
}
