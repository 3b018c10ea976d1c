/*
 * Declares a scoped recorder of Qt log messages that tests can search.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace orlumo::test {

// Collects the diagnostic lines written while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const { return _lines; }
    bool contains(const QString &text) const;

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message);
    // Qt's handler is a plain function without a user pointer, so it finds the capture through
    // this.
    static LogCapture *_current;
    QtMessageHandler _previous;
    QStringList _lines;
};

} // namespace orlumo::test
