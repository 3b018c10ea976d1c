/*
 * Holds the state of one sync run. While the run is open, its first time-out or a cancel makes it
 * give up; end closes it but keeps what it learnt until the next begin.
 */
#include "services/sync/sync_run.h"

#include "utils/http_client.h"
#include "utils/text.h"

namespace orlumo {

void SyncRun::begin(const QDateTime &now)
{
    _open = true;
    _cancelled = false;
    _start = now;
    _waitedMs.reset();
}

void SyncRun::end()
{
    _open = false;
}

void SyncRun::noteNoAnswer(const QDateTime &at)
{
    if (!_open || _waitedMs)
        return; // the first time-out is the wait the sync had
    // A clock set back during the sync counts as a wait of 0.
    _waitedMs = std::max<qint64>(0, _start.msecsTo(at));
}

void SyncRun::cancel()
{
    if (_open)
        _cancelled = true;
}

QString SyncRun::why() const
{
    return _cancelled ? cancelledText() : noAnswerText();
}

QString SyncRun::noAnswerText() const
{
    return _waitedMs ? serverNoAnswerWaitedText(*_waitedMs) : serverNoAnswerText();
}

QString SyncRun::cancelledText()
{
    return _tr("أُلغيت المزامنة", "Sync cancelled");
}

} // namespace orlumo
