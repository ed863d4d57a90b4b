/*
 * Reports a window system that is always there, so no environment is read.
 */
#include "command_line.h"

namespace setup {

DisplayFacts host_display()
{
    return {true, {}, {}, {}};
}

} // namespace setup
