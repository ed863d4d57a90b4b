#pragma once

// The uninstaller: asks, optionally wipes the listener's data too, runs the removal and, once the
// window closes, hands the install folder to the clean-up script (the running uninstaller's own
// executable lies in it until the process ends).

#include "glass_window.h"
#include "target_check.h"
#include "workers.h"

#include <functional>
#include <memory>

namespace setup_ui {
class SwitchRow;
}

namespace setup {

struct UninstallHooks
{
    installer::WorkerOps ops;
    std::function<void(const QString& folder)> schedule_self_delete = &installer::schedule_self_delete;
    std::function<bool(const QString& folder)> is_install = &installer::is_install;
    PlatformWording wording = host_wording();
};

class UninstallWindow : public setup_ui::GlassWindow
{
    Q_OBJECT

public:
    // NotAnInstall: the folder holds no install, so the window offers nothing to remove.
    enum Page { Confirm, Working, Removed, NotAnInstall };
    static constexpr QSize INNER{760, 480};

    UninstallWindow(setup_ui::Covers covers, QString install_dir, bool preview = false,
                    UninstallHooks hooks = {});
    ~UninstallWindow() override;

    void start();
    void _done();

    const QString install_dir;
    const bool preview;
    std::unique_ptr<installer::UninstallWorker> worker;
    bool _armed = false;
    bool cleanupStarted = false;
    bool notAnInstall = false;
    setup_ui::SwitchRow* wipeRow = nullptr;
    QLabel* stepLabel = nullptr;
    QPushButton* removeButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    UninstallHooks hooks_;
};

} // namespace setup
