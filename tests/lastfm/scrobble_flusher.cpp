// Flushes a scrobble queue file as the bridge does, batch by batch, until it is empty; the crash test
// kills it part-way. Arguments: queue file, API address, API key, secret, session key, user.
// Prints "ready" once the queue is loaded; exits 0 when the queue is empty, 1 when a batch failed.

#include "lastfm.h"
#include "scrobble_flush.h"
#include "scrobble_queue.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) return 2;
    lastfm::ScrobbleQueue queue(args[1]);
    lastfm::LastFM client({args[2], QString()});
    client.configure(args[3], args[4], args[5], args[6]);
    std::printf("ready %d\n", int(queue.size()));
    std::fflush(stdout);
    for (;;) {
        const lastfm::QueuedBatch batch = lastfm::next_batch(queue, client.user());
        if (batch.ids.empty()) return queue.empty() ? 0 : 1;
        if (lastfm::settle_batch(queue, batch, lastfm::send_batch(client, batch)) != lastfm::AfterBatch::Next)
            return 1;
    }
}
