/*
 * Builds the Linux wording at the first call and returns that same object afterwards.
 */
#include "target_check.h"

namespace setup {

const PlatformWording& host_wording()
{
    static const PlatformWording wording = linux_wording();
    return wording;
}

} // namespace setup
