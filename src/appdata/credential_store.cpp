/*
 * Runs QtKeychain jobs in two ways. The blocking calls go through runJob, which spins a local
 * event loop until the job finishes or time runs out; fetch and store start a job that deletes
 * itself and answer from its finished signal. Both ways turn a finished job into a Result with the
 * same three functions, so an error or a missing entry reads alike on either path.
 */
#include "credential_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// Runs one job to its end (or the time-out) and hands it to `collect` when it finished.
template <class JobType, class Collect>
CredentialStore::Result runJob(JobType* job, int timeoutMs, Collect collect)
{
    // Without an application object the event loop can't run; the job was never started, so it is
    // deleted here.
    if (!QCoreApplication::instance()) {
        delete job;
        return {false, std::nullopt, QStringLiteral("no application object")};
    }
    // The job must outlive its finished signal, because its error and text are read after the loop
    // ends.
    job->setAutoDelete(false);
    bool finished = false;
    {
        // The loop is the connection's context: once it is gone, a late finish reaches nothing.
        QEventLoop loop;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        job->start();
        // A job can fail inside start(); a quit before exec() would be lost.
        if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!finished) {
        job->setAutoDelete(true);
        return {false, std::nullopt, QStringLiteral("credential store timed out")};
    }
    // The Result has to hold copies: the job is gone after the next line.
    CredentialStore::Result result = collect(*job);
    delete job;
    return result;
}

CredentialStore::Result failed(const QKeychain::Job& job)
{
    return {false, std::nullopt,
            QStringLiteral("%1 (error %2)").arg(job.errorString()).arg(int(job.error()))};
}

CredentialStore::Result written(const QKeychain::Job& job)
{
    if (job.error() != QKeychain::NoError) return failed(job);
    return {true, std::nullopt, {}};
}

// Deleting what isn't there leaves the wanted state, so EntryNotFound is a success here, though
// not in written().
CredentialStore::Result removed(const QKeychain::Job& job)
{
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) return failed(job);
    return {true, std::nullopt, {}};
}

// Keeps three cases apart: a missing entry is ok with no value, a stored empty text is ok with an
// empty value, and any other error is not ok.
CredentialStore::Result readOutcome(const QKeychain::ReadPasswordJob& done)
{
    if (done.error() == QKeychain::EntryNotFound) return {true, std::nullopt, {}};
    if (done.error() != QKeychain::NoError) return failed(done);
    return {true, done.textData(), {}};
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeoutMs)
    : service(std::move(service)), timeoutMs(timeoutMs)
{}

CredentialStore::Result KeychainCredentialStore::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    return runJob(job, timeoutMs, readOutcome);
}

void KeychainCredentialStore::fetch(const QString& key, Done done)
{
    // In this case `done` runs before fetch returns, so callers must cope with an immediate
    // answer.
    if (!QCoreApplication::instance()) {
        done({false, std::nullopt, QStringLiteral("no application object")});
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    job->setAutoDelete(true);
    // The callback moves into the connection and lives as long as the job. The cast holds because
    // the job connected here is a ReadPasswordJob.
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        done(readOutcome(*static_cast<QKeychain::ReadPasswordJob*>(finished)));
    });
    job->start();
}

CredentialStore::Result KeychainCredentialStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    return runJob(job, timeoutMs, written);
}

CredentialStore::Result KeychainCredentialStore::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    return runJob(job, timeoutMs, removed);
}

void KeychainCredentialStore::store(const QString& key, const QString& value, Done done)
{
    if (!QCoreApplication::instance()) {
        done({false, std::nullopt, QStringLiteral("no application object")});
        return;
    }
    QKeychain::Job* job = nullptr;
    if (value.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(service);
    } else {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(value);
        job = write;
    }
    job->setKey(key);
    job->setAutoDelete(true);
    // Captured by value: `value` is a reference and may be gone when the job finishes.
    const bool removing = value.isEmpty();
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done = std::move(done), removing](QKeychain::Job* finished) {
                         done(removing ? removed(*finished) : written(*finished));
                     });
    job->start();
}
