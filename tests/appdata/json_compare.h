#pragma once

// Compares JSON values by their compact text: readable on failure, and QCOMPARE cannot take a Json
// directly (its implicit conversions confuse QTest's overloads).

#include "json_util.h"

#include <QString>

inline QString jsonText(const Json& value)
{
    return jsonutil::toQString(jsonutil::compact(value));
}

#define QCOMPARE_JSON(actual, expected) QCOMPARE(jsonText(actual), jsonText(expected))
