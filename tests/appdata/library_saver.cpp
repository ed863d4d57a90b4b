// Saves library.json over and over, alternating between two documents, until it is killed.
// Usage: library_saver <path of library.json>

#include "library.h"
#include "memory_credential_store.h"
#include "saver_documents.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: library_saver <library.json>\n", stderr);
        return 2;
    }
    Library library(QString::fromLocal8Bit(argv[1]), make_default_settings(SAVER_MUSIC_DIR),
                    std::make_shared<MemoryCredentialStore>());
    const Json blobs[] = {saver_blob(0), saver_blob(1)};
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (unsigned round = 1;; ++round) {
        library.set_setting("blob", blobs[round % 2]);
        // Lets the test learn how long a save takes on this build.
        std::fputs("saved\n", stdout);
        std::fflush(stdout);
    }
}
