#pragma once

// Which flavour runs: an installed release or a development run. One build serves both; the
// install layout decides at run time, so the copy the setup program carries is the tested one.

#include <QString>

namespace paths {

// Whether the program in `folder` is an installed copy: the setup program leaves its manifest there.
bool is_install_folder(const QString& folder);

// The running program's packaged flag, decided once from the folder of its executable. A build's
// run tree has no manifest and stays a development run.
bool PACKAGED();

// The version a release's stamp in `bundleDir` names, or empty when there is none or it is no plain
// version ("2.2.0"). The release script stamps the payload; the build's own version is the fallback.
QString stamped_version(const QString& bundleDir);
// The version a stamp's text names, or empty (the same rule, for a stamp read from elsewhere).
QString stamp_text_version(const QByteArray& text);

} // namespace paths
