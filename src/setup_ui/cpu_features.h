#pragma once

// Which of the drawing loops the processor runs: eight pixels at a time where it has AVX2, else
// four. The build itself targets plain x86-64, so the choice is made when the program runs.

#include <QByteArray>

#if defined(__GNUC__) && defined(__x86_64__)
#define SONVEY_SETUP_AVX2 1
#endif

namespace setup_ui {

// Qt takes its own eight-at-a-time drawing on the same processors, and leaves it when its
// QT_NO_CPU_FEATURE names AVX2: the loops that stand in for Qt's follow it.
inline bool cpu_has_avx2()
{
#if defined(SONVEY_SETUP_AVX2)
    static const bool available = [] {
        const QByteArray disabled = ' ' + qgetenv("QT_NO_CPU_FEATURE");
        return !disabled.contains(" avx2") && __builtin_cpu_supports("avx2") &&
               __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    }();
    return available;
#else
    return false;
#endif
}

} // namespace setup_ui
