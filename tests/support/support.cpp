// The test support library: the meta-objects of the shared helpers are built here once.
#include "channel_client.h"
#include "url_catcher.h"
