#pragma once

// The folders a test reads from: the checkout and the build's runnable tree, as the build knows them
// (SONVEY_SOURCE_DIR and SONVEY_RUN_DIR in the environment replace them).

#include <QString>

namespace testsupport {

// The checkout's root, without a trailing slash.
QString sourceDir();
// `relative` (starting with "/") below the checkout: sourcePath("/tools/demo_catalog.py").
QString sourcePath(const char* relative);
// tests/fixtures in the checkout, and a path below it.
QString fixturesPath(const char* relative = "");
// The build's runnable tree (the executable with ui/ and assets/ beside it), and a path below it.
QString runDir();
QString runPath(const char* relative);

} // namespace testsupport
