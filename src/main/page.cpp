#include "logging.h"
#include "page.h"

#include <QUrl>

namespace {

const char* levelName(int level)
{
    switch (level) {
    case 0:
        return "debug";
    case 1:
        return "warning";
    case 2:
        return "error";
    default:
        return "info";
    }
}

} // namespace

void ConsoleBuffer::append(const QString& line)
{
    m_lines.append(line);
    if (m_lines.size() > CONSOLE_MAX) m_lines.remove(0, CONSOLE_DROP);
}

QStringList ConsoleBuffer::tail(int count) const
{
    return m_lines.mid(std::max<qsizetype>(0, m_lines.size() - count));
}

QString Page::formatConsoleLine(int level, const QString& message, int lineNumber, const QString& sourceId)
{
    // The file name of the script without query or fragment ("app.js", not "index.html?selftest=1").
    const QUrl source(sourceId);
    const QString lastSegment = source.isValid() ? source.fileName() : sourceId.section('/', -1);
    return QStringLiteral("js[%1] %2 (%3:%4)")
        .arg(QLatin1String(levelName(level)), message, lastSegment)
        .arg(lineNumber);
}

void Page::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                    int lineNumber, const QString& sourceId)
{
    const QString line = formatConsoleLine(int(level), message, lineNumber, sourceId);
    m_console.append(line);
    switch (int(level)) {
    case 0:
        qCDebug(lcApp, "%s", qUtf8Printable(line));
        break;
    case 1:
        qCWarning(lcApp, "%s", qUtf8Printable(line));
        break;
    case 2:
        logging::error(lcApp(), "%s", qUtf8Printable(line));
        break;
    default:
        qCInfo(lcApp, "%s", qUtf8Printable(line));
        break;
    }
}
