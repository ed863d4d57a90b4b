#include "install_error.h"
#include "install_files.h"
#include "install_ops.h"
#include "manifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <filesystem>
#include <system_error>

namespace installer {

namespace fs = std::filesystem;

namespace {

using Kind = InstallError::Kind;

fs::path toPath(const QString& path)
{
    return fs::path(path.toStdU16String());
}

QString fromPath(const fs::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

bool refused(const std::error_code& ec)
{
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
           ec == std::errc::read_only_file_system;
}

InstallError fileError(const QString& path, const std::error_code& ec)
{
    return InstallError(refused(ec) ? Kind::AccessDenied : Kind::Disk,
                        QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(ec.message().c_str())),
                        path);
}

InstallError fileError(const QFile& file)
{
    const bool denied = file.error() == QFileDevice::PermissionsError;
    return InstallError(denied ? Kind::AccessDenied : Kind::Disk,
                        QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()), file.fileName());
}

// A write that fails for want of room says so; the file system's own text is often only "unknown error".
InstallError writeError(const QFile& file, qint64 size)
{
    const QStorageInfo volume(QFileInfo(file.fileName()).path());
    if (volume.isValid() && volume.bytesAvailable() < size)
        return InstallError(Kind::Disk,
                            QStringLiteral("not enough space on the drive (%1)").arg(volume.rootPath()),
                            file.fileName());
    return fileError(file);
}

void removeTree(const QString& path)
{
    std::error_code ec;
    fs::remove_all(toPath(path), ec);
}

QString topLevel(const QString& name)
{
    return name.section(QLatin1Char('/'), 0, 0);
}

// Renames done during the swap, undone in reverse when a later one fails.
struct Swap
{
    QList<std::pair<QString, QString>> done;

    void move(const QString& from, const QString& to)
    {
        std::error_code ec;
        fs::rename(toPath(from), toPath(to), ec);
        if (ec) throw fileError(from, ec);
        done.append({from, to});
    }

    void undo()
    {
        for (auto it = done.crbegin(); it != done.crend(); ++it) {
            std::error_code ec;
            fs::rename(toPath(it->second), toPath(it->first), ec);
        }
        done.clear();
    }
};

void writeEntry(Payload& payload, const PayloadEntry& entry, const QString& destination, qint64& written,
                const CopyProgress& progress)
{
    if (!QDir().mkpath(QFileInfo(destination).path())) {
        std::error_code ec;
        fs::create_directories(toPath(QFileInfo(destination).path()), ec);
        throw fileError(QFileInfo(destination).path(), ec ? ec : std::make_error_code(std::errc::io_error));
    }
    QFile out(destination);
    // Unbuffered: the pieces are 1 MiB already, and a full disk then reports its own error text.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) throw fileError(out);
    payload.read(entry, [&](const char* data, qint64 size) {
        if (out.write(data, size) != size) throw writeError(out, size);
        written += size;
        if (progress) progress(written, entry);
    });
    // The last buffered bytes reach the disk here; a full disk may only show now.
    if (!out.flush()) throw writeError(out, 1);
    out.close();
    if (entry.executable)
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                           QFileDevice::ExeOther);
}

} // namespace

QStringList install_files(Payload& payload, const QString& target, const CopyProgress& progress)
{
    if (const QString why = target_refusal(target); !why.isEmpty())
        throw InstallError(Kind::Target, why, target);
    std::error_code ec;
    fs::create_directories(toPath(target), ec);
    if (ec) throw fileError(target, ec);
    const QString root = fromPath(fs::canonical(toPath(target), ec));
    if (ec) throw fileError(target, ec);

    const QString staging = root + QLatin1Char('/') + QLatin1String(STAGING_DIR);
    const QString previous = root + QLatin1Char('/') + QLatin1String(PREVIOUS_DIR);
    removeTree(staging);
    removeTree(previous);
    if (!QDir().mkpath(staging)) {
        fs::create_directory(toPath(staging), ec);
        throw fileError(staging, ec ? ec : std::make_error_code(std::errc::io_error));
    }

    QStringList written;
    qint64 done = 0;
    try {
        const QString inside = staging + QLatin1Char('/');
        for (const PayloadEntry& entry : payload.entries()) {
            // The payload's rules already refuse names that climb out; this keeps the promise even if
            // a rule were missed.
            const QString destination = QDir::cleanPath(inside + entry.name);
            if (!destination.startsWith(inside)) continue;
            writeEntry(payload, entry, destination, done, progress);
            written << entry.name;
        }
    } catch (...) {
        removeTree(staging);
        throw;
    }

    // Top-level items that leave: the new ones' namesakes, the support folder, the earlier product's
    // executable and whatever the previous install recorded. Foreign files are not among them.
    QStringList incoming;
    for (const QString& name : written)
        if (!incoming.contains(topLevel(name))) incoming << topLevel(name);
    QStringList outgoing = incoming;
    for (const QString& name : QStringList{QLatin1String(INTERNAL_DIR), old_exe_name()} + read_manifest(root))
        if (!outgoing.contains(topLevel(name))) outgoing << topLevel(name);

    Swap swap;
    try {
        if (!QDir().mkpath(previous)) throw fileError(previous, std::make_error_code(std::errc::io_error));
        for (const QString& name : outgoing) {
            const QString current = root + QLatin1Char('/') + name;
            if (QFileInfo::exists(current) || QFileInfo(current).isSymLink())
                swap.move(current, previous + QLatin1Char('/') + name);
        }
        for (const QString& name : incoming)
            swap.move(staging + QLatin1Char('/') + name, root + QLatin1Char('/') + name);
        if (const QString error = write_manifest(root, written); !error.isEmpty())
            throw InstallError(Kind::Disk, error, root);
    } catch (...) {
        swap.undo();
        removeTree(staging);
        removeTree(previous);
        throw;
    }
    // What is still locked (Windows) stays until the next install or the uninstall removes it.
    removeTree(previous);
    removeTree(staging);
    return written;
}

} // namespace installer
