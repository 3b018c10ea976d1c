#pragma once
// One full sync as its requests see it. Once a request of it got no answer within its limit, the server
// is taken as silent for the rest of that sync: the later requests come back failed at once instead of
// each waiting its own limit again. Once the person cancels it, nothing more of it is sent.

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlumo {

class SyncRun {
public:
    // A full sync starts at now; what an earlier one learnt is forgotten.
    void begin(const QDateTime &now);
    void end();
    bool isOpen() const { return _open; }

    // A request of the open sync got no answer within its limit; at is when it gave up.
    void noteNoAnswer(const QDateTime &at);
    void cancel();
    bool silent() const { return _waitedMs.has_value(); }
    bool cancelled() const { return _cancelled; }
    // The open sync sends nothing more.
    bool gaveUp() const { return _open && (silent() || _cancelled); }
    // Why a request of a sync that gave up was not sent.
    QString why() const;
    // "The server did not answer within N seconds", N the wait the sync had: from its start to the time-out.
    QString noAnswerText() const;
    static QString cancelledText();

private:
    bool _open = false;
    bool _cancelled = false;
    QDateTime _start;
    std::optional<qint64> _waitedMs;
};

} // namespace orlumo
