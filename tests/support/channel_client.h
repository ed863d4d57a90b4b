#pragma once

// A web-channel client for tests: speaks the channel's JSON protocol over an in-memory transport,
// as the page's qwebchannel.js does, so the bridge is exercised exactly as the page sees it.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>

class TestTransport : public QWebChannelAbstractTransport
{
    Q_OBJECT

public:
    using QWebChannelAbstractTransport::QWebChannelAbstractTransport;
    void sendMessage(const QJsonObject& message) override { sent.append(message); }
    void deliver(const QJsonObject& message) { emit messageReceived(message, this); }
    QList<QJsonObject> sent;
};

class ChannelClient
{
public:
    enum Type { Signal = 1, PropertyUpdate = 2, Init = 3, Idle = 4, Invoke = 6, Connect = 7, Response = 10 };

    ChannelClient(QWebChannel& channel, const QString& objectName) : m_object(objectName)
    {
        channel.connectTo(&m_transport);
        m_transport.deliver({{"type", Init}, {"id", 0}});
        const QJsonObject reply = takeResponse(0);
        const QJsonObject meta = reply.value("data").toObject().value(objectName).toObject();
        for (const QJsonValue method : meta.value("methods").toArray())
            m_methods.insert(method.toArray().at(0).toString(), method.toArray().at(1).toInt());
        for (const QJsonValue signal : meta.value("signals").toArray())
            m_signals.insert(signal.toArray().at(0).toString(), signal.toArray().at(1).toInt());
        for (auto it = m_signals.cbegin(); it != m_signals.cend(); ++it)
            m_transport.deliver({{"type", Connect}, {"object", m_object}, {"signal", it.value()}});
        m_transport.deliver({{"type", Idle}});
    }

    QStringList methodNames() const { return m_methods.keys(); }
    QStringList signalNames() const { return m_signals.keys(); }

    // Invokes a slot and waits for its answer.
    QJsonValue call(const QString& method, const QJsonArray& args = {})
    {
        if (!m_methods.contains(method)) qFatal("no slot %s", qPrintable(method));
        const int id = ++m_lastId;
        m_transport.deliver({{"type", Invoke},
                             {"object", m_object},
                             {"method", m_methods.value(method)},
                             {"args", args},
                             {"id", id}});
        return takeResponse(id).value("data");
    }

    // Signals received so far with this name, each as its argument list; taken out of the queue.
    QList<QJsonArray> take(const QString& signal)
    {
        QList<QJsonArray> found;
        const int index = m_signals.value(signal, -1);
        for (qsizetype i = 0; i < m_transport.sent.size();) {
            const QJsonObject& message = m_transport.sent[i];
            if (message.value("type").toInt() == Signal && message.value("signal").toInt() == index) {
                found.append(message.value("args").toArray());
                m_transport.sent.removeAt(i);
            } else {
                ++i;
            }
        }
        return found;
    }

    // Waits until `signal` arrived `count` times in all, then takes them; fails the test if it does not.
    QList<QJsonArray> waitFor(const QString& signal, int count = 1, int timeoutMs = 20000)
    {
        QList<QJsonArray> found = take(signal);
        QElapsedTimer timer;
        timer.start();
        while (found.size() < count && timer.elapsed() < timeoutMs) {
            QTest::qWait(10);
            found += take(signal);
        }
        // A wait that runs out fails the test here, with what was missing, rather than a check later.
        if (found.size() < count)
            QTest::qFail(qPrintable(QStringLiteral("waited %1 ms for %2 × %3, got %4")
                                        .arg(timeoutMs)
                                        .arg(count)
                                        .arg(signal)
                                        .arg(found.size())),
                         __FILE__, __LINE__);
        return found;
    }

private:
    QJsonObject takeResponse(int id)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            for (qsizetype i = 0; i < m_transport.sent.size(); ++i) {
                const QJsonObject message = m_transport.sent[i];
                if (message.value("type").toInt() == Response && message.value("id").toInt() == id) {
                    m_transport.sent.removeAt(i);
                    return message;
                }
            }
            QTest::qWait(5);
        }
        qFatal("no answer to request %d", id);
    }

    TestTransport m_transport;
    QString m_object;
    QHash<QString, int> m_methods;
    QHash<QString, int> m_signals;
    int m_lastId = 0;
};
