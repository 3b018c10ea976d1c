/*
 * Swaps Qt's message handler for one that stores each message's text in the living capture, and
 * puts the previous handler back on destruction; captured messages are not passed on.
 */
#include "support/log_capture.h"

namespace orlumo::test {

LogCapture *LogCapture::_current = nullptr;

LogCapture::LogCapture() : _previous(qInstallMessageHandler(&LogCapture::handler))
{
    _current = this;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(_previous);
    _current = nullptr;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (_current)
        _current->_lines << message;
}

bool LogCapture::contains(const QString &text) const
{
    for (const QString &l : _lines)
        if (l.contains(text))
            return true;
    return false;
}

} // namespace orlumo::test
