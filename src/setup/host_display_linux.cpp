/*
 * Reads the display facts from the environment; an unset variable gives an empty string.
 */
#include "command_line.h"

namespace setup {

DisplayFacts host_display()
{
    return {false, qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
            qEnvironmentVariable("WAYLAND_DISPLAY")};
}

} // namespace setup
