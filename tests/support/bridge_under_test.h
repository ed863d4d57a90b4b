#pragma once

// A bridge over the test's data folder, as the window makes it, with a web-channel client that
// calls it as the page does. The catalog points nowhere: these tests are about other services.

#include "bridge_channel.h"
#include "catalog_client.h"
#include "credential_store.h"
#include "library.h"
#include "paths.h"

#include <QWidget>

#include <functional>
#include <memory>

struct BridgeUnderTest
{
    std::unique_ptr<catalog::Catalog> catalog;
    std::unique_ptr<Library> library;
    std::unique_ptr<QWidget> window;
    BridgeChannel channel;
    Bridge* bridge = nullptr;
    ChannelClient* client = nullptr;

    // `store` empty: the platform's own credential store. `prepare` changes settings before the
    // bridge reads them.
    void start(std::shared_ptr<CredentialStore> store = {}, const std::function<void(Library&)>& prepare = {})
    {
        const QString nowhere = QStringLiteral("http://127.0.0.1:9");
        // Without retries: the refresh that `ready` starts fails at once, instead of holding the
        // bridge's close for the seconds of the catalog's back-off.
        catalog = std::make_unique<catalog::Catalog>(
            catalog::CatalogSettings{nowhere, QStringLiteral("key"), nowhere, paths::CACHE_DIR()},
            std::make_shared<http::Client>());
        library = std::make_unique<Library>(paths::LIBRARY_FILE(), DEFAULT_SETTINGS(), std::move(store));
        if (prepare) prepare(*library);
        window = std::make_unique<QWidget>();
        bridge = &channel.open(
            Bridge::Services{window.get(), catalog.get(), nullptr, library.get(), nullptr, QString()});
        client = channel.client.get();
    }

    // In the window's order; the library waits for the credential store to take what it was given.
    void stop()
    {
        channel.close();
        client = nullptr;
        bridge = nullptr;
        window.reset();
        library.reset();
        catalog.reset();
    }
};
