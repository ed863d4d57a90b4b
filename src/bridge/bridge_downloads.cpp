#include "bridge.h"

void Bridge::setUpDownloads() {}

void Bridge::download(int, const QString&) {}

void Bridge::removeDownload(int, bool) {}

void Bridge::openDownloads() {}

void Bridge::revealFile(const QString&) {}

void Bridge::openPath(const QString&) {}

QString Bridge::chooseDownloadFolder()
{
    return {};
}

void Bridge::onDownloadDone(int, const QString&, bool, const QString&, int) {}
