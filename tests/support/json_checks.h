#pragma once

// Reading what the bridge sends back in tests: JSON text off the channel, and an object's keys in order.

#include "json_util.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

// The JSON text a signal or slot carried, parsed; null when it is not JSON.
inline Json parseText(const QJsonValue& value)
{
    return jsonutil::parse(value.toString().toStdString()).value_or(Json());
}

// Member names in their order, which is part of every record's format.
inline QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}
