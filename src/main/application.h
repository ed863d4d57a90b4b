#pragma once

#include <QApplication>

// Failures that escape an event handler are logged and the player goes on.
class Application : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
