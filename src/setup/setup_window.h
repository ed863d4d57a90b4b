#pragma once

// The setup wizard: welcome, folder and options, installing, done and error pages on the glass
// window. A first install asks for a folder; an update (the player's updater starts setup with
// --update) goes straight to the installing page, installs over the running player and starts it
// again.

#include "glass_window.h"
#include "identity.h"
#include "target_check.h"
#include "workers.h"

#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QFrame;
class QLineEdit;

namespace setup_ui {
class EraTimeline;
class Progress;
class SwitchRow;
} // namespace setup_ui

namespace setup {

// Trivia about the artist, one at a time while the installing page is up.
extern const std::array<const char*, 11> FACTS;
inline constexpr int FACT_INTERVAL_MS = 6000;
// The done page starts the player on its own this long after it shows, when the listener left it on.
inline constexpr int LAUNCH_DELAY_MS = 900;

// Captions of the install phases on the installing page.
QString phase_caption(const QString& phase);

// What the window does to the machine beyond its own pages, replaceable so tests can watch it.
struct SetupHooks
{
    installer::WorkerOps ops;
    TargetFacts facts = host_facts();
    std::function<std::optional<QString>()> existing_install = &installer::existing_install;
    std::function<bool(installer::ShortcutFolder)> shortcut_exists = &installer::shortcut_exists;
    // Starts the installed player detached; an error text, empty when it started.
    std::function<QString(const QString& program, const QString& folder)> launch;
    // Asked when the window is closed while an install runs: close once it has finished?
    std::function<bool(QWidget*)> ask_close;
    std::function<QString(QWidget*, const QString& title, const QString& start)> pick_folder;
};
SetupHooks host_hooks();

class SetupWindow : public setup_ui::GlassWindow
{
    Q_OBJECT

public:
    enum Page { Welcome, Setup, Installing, Done, Error };

    SetupWindow(setup_ui::Covers covers, std::optional<QString> payload,
                std::optional<QString> update_dir = std::nullopt, SetupHooks hooks = host_hooks());
    ~SetupWindow() override;

    void browse();
    void validate();
    void start_install();
    void start_update();
    void _kill_and_go();
    void _cancel_locked();
    void launch_and_close();

    void on_progress(qint64 done, qint64 total, const QString& phase);
    void on_done();
    void on_failed(const QString& message);

    std::optional<QString> payload;
    qint64 need_bytes = 0;
    // What the payload installs: its release stamp, else this build's version.
    QString version = QString::fromLatin1(identity::APP_VERSION);
    QString payload_error;
    std::optional<QString> previous;
    std::optional<QString> update_dir;
    QString target;
    std::unique_ptr<installer::InstallWorker> worker;

    QPushButton* startButton = nullptr;
    QPushButton* installButton = nullptr;
    QPushButton* openButton = nullptr;
    QLineEdit* folder = nullptr;
    QLabel* spaceLabel = nullptr;
    QLabel* warnLabel = nullptr;
    setup_ui::SwitchRow* desktopRow = nullptr;
    setup_ui::SwitchRow* menuRow = nullptr;
    setup_ui::SwitchRow* launchRow = nullptr;
    QLabel* title = nullptr;
    QLabel* subLine = nullptr;
    QLabel* detail = nullptr;
    QLabel* factLabel = nullptr;
    QFrame* lockCard = nullptr;
    setup_ui::Progress* bar = nullptr;
    setup_ui::EraTimeline* timeline = nullptr;
    QLabel* doneText = nullptr;
    QLabel* errorText = nullptr;
    QTimer factTimer;
    QTimer launchTimer;
    int factIndex = 0;

    bool launched() const { return launched_; }
    // From the worker's start to its done or failed.
    bool installing() const { return busy_; }

signals:
    // A worker was created and started; the screenshot hook waits for its end from here.
    void workerStarted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void read_payload();
    // A page of a text column beside the cover fan of the covers `firstCover` to `lastCover`.
    QVBoxLayout* fan_page(size_t firstCover, size_t lastCover);
    // A primary and a ghost button at the left of a row.
    std::pair<QPushButton*, QPushButton*> button_row(QBoxLayout* layout, const QString& primary,
                                                     const QString& ghost);
    void build_welcome();
    void build_setup();
    void build_installing();
    void build_done();
    void build_error();
    void start_facts();
    void show_fact();
    void run_worker(std::unique_ptr<installer::InstallWorker> next, bool asksAboutRunningCopies);
    void finish_worker();

    SetupHooks hooks_;
    bool busy_ = false;
    bool launched_ = false;
    bool closeWhenDone_ = false;
};

} // namespace setup
