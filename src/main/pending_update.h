#pragma once

// Hand-over of a downloaded, verified update to its setup program at launch, before any window.
struct PendingUpdateHandOver
{
    bool handedOver = false;
    const char* version = ""; // valid for the life of the process
};

PendingUpdateHandOver handOverPendingUpdate();
