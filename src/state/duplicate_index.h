#pragma once
// The owner ids, worker names and iqama numbers of the store's companies, each pointing at the companies
// that bear it: a save's duplicate checks then look only at the companies sharing one of the form's
// values instead of at every company and worker. Made once on the work pool from copies, then kept up to
// date with every write the store reports (a save, an archive or delete, a restore, a pull).

#include "kovra/kovra.h"
#include "state/duplicate_checks.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QThreadPool;

namespace orlumo {

class DatabaseService;

class DuplicateIndex : public QObject {
    Q_OBJECT
public:
    // The store's index, made on first use; from then on it follows the store's writes.
    static DuplicateIndex &of(DatabaseService &db);
    explicit DuplicateIndex(DatabaseService &db, QObject *parent = nullptr);
    ~DuplicateIndex() override;

    // Starts making the index when none is current: an office of at most atOnce companies on return,
    // a larger one on the pool.
    void prepare();
    bool isReady() const { return _ready; }
    // Runs fn once the index is current (at once when it is), unless context is gone by then.
    void whenReady(QObject *context, std::function<void()> fn);
    // The answer findDuplicateValidationError gives over the store's non-archived companies in store
    // order. Only while ready.
    std::optional<DuplicateFinding> find(const DuplicateCheckInput &form) const;

    void setAtOnce(std::size_t companies) { _atOnce = companies; }
    void setPool(QThreadPool *pool) { _pool = pool; }
    // Written companies are indexed again one by one up to this many; more are indexed anew on the pool.
    static constexpr std::size_t kWrittenOneByOne = 256;

    struct Made;

private:
    void onWritten(const std::vector<kovra::Key> &keys, bool everything);
    void startMaking();
    void install(std::unique_ptr<Made> made);
    void reindex(const kovra::Key &key);
    void tellWaiting();

    DatabaseService &_db;
    bool _following = false; // asked for once: kept current from then on
    bool _ready = false;
    bool _making = false;    // on the pool
    quint64 _generation = 0; // a making started before a change of the whole store is dropped
    std::vector<kovra::Key> _writtenMeanwhile;
    std::unique_ptr<Made> _made;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> _waiting;
    std::size_t _atOnce = 500;
    QThreadPool *_pool = nullptr;
};

} // namespace orlumo
