#pragma once

// A bridge with a web-channel client that calls it as the page does: the set-up every bridge suite
// shares. The suite owns the services it hands over; this owns the bridge and the channel.

#include "bridge.h"
#include "channel_client.h"

#include <QWebChannel>

#include <functional>
#include <memory>

struct BridgeChannel
{
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<QWebChannel> channel;
    std::unique_ptr<ChannelClient> client;

    // Closes what was open, then makes the bridge over `services`. `prepare` sees the bridge before
    // the channel goes up (pickers, stand-ins, signal taps).
    Bridge& open(const Bridge::Services& services, const std::function<void(Bridge&)>& prepare = {})
    {
        close();
        bridge = std::make_unique<Bridge>(services);
        if (prepare) prepare(*bridge);
        channel = std::make_unique<QWebChannel>();
        channel->registerObject(QStringLiteral("bridge"), bridge.get());
        client = std::make_unique<ChannelClient>(*channel, QStringLiteral("bridge"));
        return *bridge;
    }

    // The page first, then the bridge, as the window closes them.
    void close()
    {
        client.reset();
        channel.reset();
        bridge.reset();
    }

    ~BridgeChannel() { close(); }
};
