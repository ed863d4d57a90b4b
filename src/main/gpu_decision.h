#pragma once

#include <QByteArray>
#include <QString>

// Whether the web view renders in software: asked for on the command line, or stored as `gpuOff`
// after repeated renderer crashes, in this product's or the previous product's library file.

// True when the file's `settings` object holds a true `gpuOff`; any failure counts as false.
bool gpuOffInLibraryText(const QByteArray& libraryJson);

// The whole decision. The files are read from the data folder base as it is now.
bool softwareRenderingRequested(bool noGpuOption);

// The Chromium flags for this run.
QString chromiumFlags(bool softwareOnly);

// Whether the engine runs with these Chromium flags in software: they turn the GPU off. The page
// is told so, and spares itself a probe of the renderer.
bool softwareRenderingInFlags(const QString& flags);
