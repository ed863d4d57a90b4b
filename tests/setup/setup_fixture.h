#pragma once

// Payloads and stand-ins for the setup window tests: small archives, a worker that touches no
// shortcut, entry or process, and a record of what the window asked of the machine.

#include "setup_window.h"
#include "zip_fixture.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A small player: the executable, its resources and a bigger file that damage can be put in.
inline QList<FixtureEntry> playerFiles(const QByteArray& version)
{
    QByteArray noise;
    for (int i = 0; i < 20000; ++i)
        noise.append(char((i * 7919 + i / 13) & 0xff));
    return {{"sonveyplayer", "player " + version, FixtureEntry::Executable},
            {"_internal/ui/index.html", "<html>" + version},
            {"_internal/assets/lyrics/1.json", noise}};
}

// The archive with a byte of the big entry's data flipped: it lists fine and fails while unpacking.
inline QByteArray damagedPayload()
{
    QByteArray bytes = zipBytes(playerFiles("2"));
    const QByteArray name = "_internal/assets/lyrics/1.json";
    const qsizetype at = bytes.indexOf(name) + name.size() + 200;
    bytes[at] = char(bytes[at] ^ 0x5a);
    return bytes;
}

struct MachineRecord
{
    QStringList calls;
    QStringList launched;
    QString launchError;
    std::atomic<bool> locked = false; // a running player, until the worker ends it
    bool answerClose = true;
    int askedClose = 0;
    QString picked;
    QString pickStart;
    std::optional<QString> existing;
};

inline setup::SetupHooks fakeHooks(MachineRecord& record, qint64 free = 1LL << 40)
{
    setup::SetupHooks hooks;
    hooks.ops.app_locked = [&record](const QString&) { return record.locked.load(); };
    hooks.ops.kill_app = [&record](const QString&) {
        record.calls << "kill";
        record.locked = false;
    };
    hooks.ops.make_shortcut = [&record](installer::ShortcutFolder kind, const QString&) {
        record.calls << (kind == installer::ShortcutFolder::Desktop ? "desktop" : "menu");
    };
    hooks.ops.remove_shortcut = [&record](installer::ShortcutFolder) { record.calls << "remove shortcut"; };
    hooks.ops.write_registry = [&record](const QString&, qint64) { record.calls << "registry"; };
    hooks.ops.remove_registry = [&record] { record.calls << "remove registry"; };
    hooks.ops.forget_credentials = [] {};
    hooks.ops.sandbox = false;
    hooks.ops.poll = std::chrono::milliseconds(10);
    hooks.ops.settle = std::chrono::milliseconds(10);
    hooks.facts.volume = [free](const QString&) {
        return std::optional<setup::Volume>({free, QStringLiteral("/")});
    };
    hooks.existing_install = [&record] { return record.existing; };
    hooks.shortcut_exists = [](installer::ShortcutFolder kind) {
        return kind == installer::ShortcutFolder::Programs;
    };
    hooks.launch = [&record](const QString& program, const QString&) {
        if (!record.launchError.isEmpty()) return record.launchError;
        record.launched << program;
        return QString();
    };
    hooks.ask_close = [&record](QWidget*) {
        ++record.askedClose;
        return record.answerClose;
    };
    hooks.pick_folder = [&record](QWidget*, const QString&, const QString& start) {
        record.pickStart = start;
        return record.picked;
    };
    return hooks;
}
