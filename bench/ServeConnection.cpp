/*
 * Runs a nested Qt event loop until the connection reports Disconnected or a timer expires.
 */
#include "ServeConnection.h"

#include "Connection.h"

#include <QEventLoop>
#include <QTimer>

bool ServeUntilEnded(TConnection& connection, std::chrono::seconds limit) {
    const auto ended = [&connection] {
        return connection.State() == TConnection::TState::Disconnected;
    };
    if (ended())
        return true;
    QEventLoop loop;
    QObject::connect(&connection, &TConnection::StateChanged, &loop, [&] {
        if (ended())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked again, since either the signal or the timer may have ended the loop.
    return ended();
}
