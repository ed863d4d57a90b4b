#include "pending_update.h"

PendingUpdateHandOver handOverPendingUpdate()
{
    return {};
}
