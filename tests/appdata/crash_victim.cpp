// A program that crashes on purpose, for the crash log tests: `crash_victim <logdir> segv|terminate`.
#include "crash_log.h"
#include "logging.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

std::atomic<bool> workerReady{false};

// Exported (not static) so the crash log can name it on the worker's stack.
[[gnu::noinline]] void idleWorker();
void idleWorker()
{
    workerReady = true;
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return 64;
    const QString logDir = QString::fromLocal8Bit(argv[1]);
    logging::setup_logging(false, logDir);
    crashlog::installTerminateHandler();
    if (!crashlog::open(logDir).isEmpty()) return 65;

    std::thread(idleWorker).detach();
    while (!workerReady)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    if (std::strcmp(argv[2], "segv") == 0) std::raise(SIGSEGV);
    if (std::strcmp(argv[2], "terminate") == 0) throw std::runtime_error("boom from main");
    return 0;
}
