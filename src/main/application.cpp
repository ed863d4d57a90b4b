/*
 * Keeps exceptions from event handlers out of Qt's event loop, reporting such an event as not
 * handled.
 */
#include "application.h"
#include "logging.h"

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        logging::logUnhandled(QStringLiteral("unhandled exception"), std::current_exception());
        return false;
    }
}
