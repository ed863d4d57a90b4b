/*
 * Doubles the wait with each retry from the second on, rounded to whole milliseconds.
 */
#include "retry_policy.h"

#include <cmath>

namespace http {

std::chrono::milliseconds RetryPolicy::waitBefore(int retry) const
{
    if (retry <= 1) return std::chrono::milliseconds(0);
    // Factor 0.6 at retry 3 gives 0.6 × 4 = 2.4, so 2400 ms.
    const double seconds = backoffFactor * std::ldexp(1.0, retry - 1);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

} // namespace http
