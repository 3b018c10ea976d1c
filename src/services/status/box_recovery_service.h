#pragma once
// What becomes of a box file found damaged when it opened: the engine keeps every intact record and
// sets the damaged bytes aside; this tells the person (a message once the window is up), writes the
// status log, and, for the company, task and account boxes, forgets how far that user's pulls went, so
// that the next sync brings back from the server what the damage held.

#include "kovra/recovery.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace kovra {
class KovraImpl;
}

namespace orlumo {

class AppContext;
class SystemStatusServiceInterface;

class BoxRecoveryService : public QObject {
    Q_OBJECT
public:
    // Hears engine's recoveries from now on, until destroyed; status: the status log (the
    // application's own when null).
    BoxRecoveryService(AppContext &ctx, kovra::KovraImpl &engine, SystemStatusServiceInterface *status = nullptr,
                       QObject *parent = nullptr);
    ~BoxRecoveryService() override;

    static BoxRecoveryService *instance();
    static void setInstance(BoxRecoveryService *service);

    // What the person is told of a recovery, in the current language.
    static QString messageFor(const kovra::RecoveryReport &report);
    // The pull watermark keys of the entity a box holds ("companies_last_sync_time" for companies_<user>),
    // with the box's user key; nothing for other boxes.
    struct PulledEntity {
        QString watermarkKey;
        QString userKey;
    };
    static std::optional<PulledEntity> pulledEntityOf(const QString &boxName);

    // The recoveries not told yet, oldest first, as messages in the current language; taken once.
    QStringList takeNotices();
    bool hasNotices() const { return !_pending.empty(); }

signals:
    // A recovery arrived that is worth telling (the window may show it at once).
    void noticed();

private:
    void heard(const kovra::RecoveryReport &report);
    void forgetPulled(const kovra::RecoveryReport &report);

    AppContext &_ctx;
    kovra::KovraImpl &_engine;
    SystemStatusServiceInterface *_status;
    std::vector<kovra::RecoveryReport> _pending;
};

} // namespace orlumo
