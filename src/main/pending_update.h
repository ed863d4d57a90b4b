#pragma once

// Hand-over of a downloaded, verified update to its setup program at launch. The updater fills this
// in; until it exists there is never an update pending.
struct PendingUpdateHandOver
{
    bool handedOver = false;
    const char* version = "";
};

PendingUpdateHandOver handOverPendingUpdate();
