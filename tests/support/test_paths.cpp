#include "test_paths.h"

#include <QtGlobal>

// This file alone carries the checkout's paths (from the build), so every other test file compiles
// the same in any clone and the compiler cache serves them all.
namespace testsupport {
namespace {

QString folder(const char* variable, const char* built)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(built) : value;
}

} // namespace

QString sourceDir()
{
    return folder("SONVEY_SOURCE_DIR", SONVEY_BUILT_SOURCE_DIR);
}
QString sourcePath(const char* relative)
{
    return sourceDir() + QLatin1String(relative);
}
QString fixturesPath(const char* relative)
{
    return sourceDir() + QLatin1String("/tests/fixtures") + QLatin1String(relative);
}
QString runDir()
{
    return folder("SONVEY_RUN_DIR", SONVEY_BUILT_RUN_DIR);
}
QString runPath(const char* relative)
{
    return runDir() + QLatin1String(relative);
}

} // namespace testsupport
