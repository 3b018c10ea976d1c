/*
 * Sets up a DatabaseService over files on disk, with fakes standing in for the services it calls,
 * and brings the store into states that are hard to reach otherwise. The fakes are members of the
 * fixture handed over by pointer, so what they recorded survives restart(), which replaces only
 * the engine and the service. The unreadable-record helpers write with a second engine and need
 * the box closed; the lock helpers make a box look taken.
 */
#include "database_fixture.h"

#include "support/raw_record.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orlumo::test {

namespace {

} // namespace

QString Outcome::errorText() const
{
    if (!error)
        return {};
    // An exception_ptr gives no direct access to its exception, so it is thrown again to read the
    // message.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

QCoro::Task<> RecordingQueue::addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                                         bool triggerProcessing)
{
    // Throws before recording, so a refused change leaves no entry in calls. As this is a
    // coroutine, the caller meets the exception when it awaits the task.
    if (failing)
        throw std::runtime_error("queue box cannot be opened");
    calls.push_back({action, std::move(data), recordId, type, triggerProcessing});
    co_return;
}

QCoro::Task<> RecordingQueue::flushQueue()
{
    ++flushes;
    co_return;
}

QCoro::Task<> RecordingQueue::resetPendingBackoff()
{
    ++resets;
    co_return;
}

QCoro::Task<> FakeAcknowledgements::initialize()
{
    ++initializations;
    co_return;
}

bool FakeAcknowledgements::isSynced(const QString &type, const QString &recordId)
{
    // A blank id is never synced, whatever the set holds. Otherwise the key is type and id joined,
    // so type "t" with id "r1" looks up "t:r1".
    return !recordId.trimmed().isEmpty() && synced.count(type + u':' + recordId);
}

QCoro::Task<> FakeAcknowledgements::clearSynced(QString type, QString recordId)
{
    // Recorded even when the key was not in the set, so a test sees every request to clear.
    cleared.push_back(type + u':' + recordId);
    synced.erase(type + u':' + recordId);
    co_return;
}

QCoro::Task<> RecordingUploads::enqueueCompany(std::shared_ptr<Company> company)
{
    companies.push_back(std::move(company));
    co_return;
}

void DatabaseTest::SetUp()
{
    OrlumoTest::SetUp();
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine, neighbours());
}

void DatabaseTest::TearDown()
{
    releaseLock();
    // The service was built on a reference to the engine, so it has to go first.
    db.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

DatabaseNeighbours DatabaseTest::neighbours()
{
    DatabaseNeighbours n;
    n.writeRight = &writeRight;
    n.changeQueue = &queue;
    n.acknowledgements = &acks;
    n.attachmentUploads = &uploads;
    return n;
}

void DatabaseTest::restart()
{
    // Read before the service is destroyed, so the same user's boxes can be opened again
    // afterwards.
    const auto user = db->currentUserId();
    db.reset();
    engine.reset();
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine, neighbours());
    open(user);
}

void DatabaseTest::open(const std::optional<QString> &user)
{
    auto outcome = track(db->initialize(user));
    // Expects the opening to end without any clock time; a test that needs waiting uses track or
    // finish itself.
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorText().toStdString();
}

std::shared_ptr<Company> DatabaseTest::company(const QString &name, const QString &recordId)
{
    auto c = std::make_shared<Company>();
    c->name = name;
    c->recordId = recordId;
    return c;
}

std::shared_ptr<AccountModel> DatabaseTest::account(const QString &name, const QString &recordId)
{
    auto a = std::make_shared<AccountModel>();
    a->name = name;
    a->recordId = recordId;
    return a;
}

std::shared_ptr<TransactionModel> DatabaseTest::task(const QString &content, const QString &recordId)
{
    auto t = std::make_shared<TransactionModel>();
    t->content = content;
    t->recordId = recordId;
    return t;
}

QByteArray DatabaseTest::storeUnreadable(const QString &boxName, int typeId,
                                         const std::function<void(kovra::BinaryWriter &)> &body, qint64 key)
{
    // The new frame is appended, so the old size marks where it starts: if the file grows from 120
    // to 180 bytes, the last 60 are returned. A missing file has size 0 and gives the whole new
    // file.
    const qint64 before = QFileInfo(dataFolder() + u'/' + boxName + QStringLiteral(".kovra")).size();
    {
        // A separate engine has the raw adapter under this type id, which writes the given body as
        // it stands. The box is closed and the engine gone before the file is read back.
        kovra::KovraImpl other;
        other.init(dataFolder());
        other.registerAdapter(std::make_shared<RawRecordAdapter>(typeId));
        auto box = other.openBox(boxName);
        auto record = std::make_shared<RawRecord>();
        record->body = body;
        box.put(key, kovra::Value(record));
        box.close();
    }
    return boxFileBytes(boxName).mid(before);
}

QByteArray DatabaseTest::storeUnreadableCompany(const QString &boxName, qint64 key)
{
    return storeUnreadable(boxName, Company::kTypeId, writeUnreadableCompanyBody, key);
}

QByteArray DatabaseTest::storeUnreadableAccount(const QString &boxName, qint64 key)
{
    // Only the date is wrong here; the name, the amounts and the empty list are well formed.
    return storeUnreadable(
        boxName, AccountModel::kTypeId,
        [](kovra::BinaryWriter &w) {
            w.writeString("real account");
            w.writeDouble(900);
            w.writeDouble(300);
            w.writeString("not a date");
            w.writeList({});
        },
        key);
}

QByteArray DatabaseTest::storeUnreadableTask(const QString &boxName, qint64 key)
{
    return storeUnreadable(
        boxName, TransactionModel::kTypeId,
        [](kovra::BinaryWriter &w) {
            w.writeString("real task");
            w.writeBool(false);
            w.writeString("not a date");
        },
        key);
}

QByteArray DatabaseTest::boxFileBytes(const QString &boxName) const
{
    QFile file(dataFolder() + u'/' + boxName + QStringLiteral(".kovra"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void DatabaseTest::holdLock(const QString &boxName)
{
    // One descriptor is kept, so a lock held earlier is given up before another is taken.
    releaseLock();
    const QByteArray path = QFile::encodeName(dataFolder() + u'/' + boxName + QStringLiteral(".lock"));
    _lockFd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(_lockFd, 0);
    // A lock on a separately opened file conflicts with the engine's own even within one process.
    ASSERT_EQ(::flock(_lockFd, LOCK_EX | LOCK_NB), 0);
}

void DatabaseTest::releaseLock()
{
    if (_lockFd >= 0) {
        ::close(_lockFd);
        // Marks that nothing is held, so a second call, such as the one in TearDown, does not
        // close a descriptor number that has since been reused.
        _lockFd = -1;
    }
}

} // namespace orlumo::test
