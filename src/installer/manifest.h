#pragma once

// The install's own file list, kept in the install folder: one payload-relative name a line. An
// update replaces stale files by it and the uninstall removes only what it lists.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace installer {

QByteArray manifest_text(const QStringList& names);

// The names of a manifest's text; a line that the payload's name rules would refuse is dropped, so
// an edited manifest can never point a removal outside the install folder.
QStringList parse_manifest(const QByteArray& text);

// Whether the folder has a manifest this program wrote (its first line is the header).
bool has_manifest(const QString& folder);

// Empty when the folder has none (an install made before manifests, or none at all).
QStringList read_manifest(const QString& folder);

// Written beside and renamed over; returns an error text, empty on success.
QString write_manifest(const QString& folder, const QStringList& names);

} // namespace installer
