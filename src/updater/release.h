#pragma once

// What a release feed says about the latest release, reduced to what the player uses.

#include "json_util.h"

#include <QString>

#include <optional>

namespace updater {

inline constexpr char UPDATE_REPO[] = "sonveyplayer/windows";
inline constexpr char ASSET[] = "sonveyplayer-setup.exe";
// The asset beside the setup program that holds its Ed25519 signature.
inline constexpr char SIGNATURE_SUFFIX[] = ".sig";

struct Release
{
    QString version; // tag (or name) without its leading "v"s
    QString notes;
    QString url;
    qint64 size = 0;
    QString sha256;       // lower-case hex; empty when no usable digest is published
    QString signatureUrl; // the ".sig" asset's address; empty when there is none
};

// The published digest of an asset: the hex after an exact "sha256:", lower-cased; empty otherwise.
QString digest_of(const Json* digest);

// The release in a feed answer; nothing when it carries no setup asset.
std::optional<Release> release_from_feed(const Json& feed);

} // namespace updater
