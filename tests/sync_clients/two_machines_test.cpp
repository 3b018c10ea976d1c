// Two machines of one office on one stand-in server, driven through scripted and random sequences of
// what people do: save a field, add or change a list entry, restart, go offline, run with a clock ten
// minutes off, sync or not. After things settle both machines hold the same records, and every value a
// person saved either stands, was changed later by someone who had it in front of them, or is in the
// clash list of the machine it was saved on.
#include "models/company_entries.h"
#include "office_home.h"
#include "services/backup/backup_manager.h"
#include "services/sync/sync_clash_list.h"
#include "support/office_server_process.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <deque>
#include <random>

namespace orlumo::test {
namespace {

using kovra::Value;

// A value at a place of a record: the field, or inside a list by entry id.
Value valueAt(const Value::Map &record, const QString &field, const QStringList &path)
{
    Value current = record.value(field);
    for (const QString &step : path) {
        if (current.isMap()) {
            current = current.toMap().value(step);
            continue;
        }
        if (!current.isList())
            return Value();
        Value found;
        qsizetype i = 0;
        for (const Value &element : current.toList()) {
            if (element.isMap() && entries::entryIdOf(element.toMap(), i) == step) {
                found = element;
                break;
            }
            ++i;
        }
        current = found;
    }
    return current;
}

struct Machine {
    QTemporaryDir dir;
    std::unique_ptr<OfficeHome> home;
    QString name;
};

struct Save {
    int step = 0;
    int machine = 0;
    QString type;
    QString recordId;
    QString field;
    QStringList path;
    Value value;
    Value before; // what that machine held there when it saved
};

class TwoMachines : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        ASSERT_TRUE(server.start(home() + QStringLiteral("/server")));
        for (int i = 0; i < 2; ++i) {
            machines[i].name = i == 0 ? QStringLiteral("A") : QStringLiteral("B");
            // Near the stand-in's own time, as a person's machine is: pulls then go on from their watermark.
            start(i, QDateTime::currentDateTime());
        }
    }
    void TearDown() override
    {
        for (Machine &m : machines)
            m.home.reset();
        server.stop();
        OrlumoTest::TearDown();
    }

    OfficeHome &at(int i) { return *machines[i].home; }
    // A save hands its change to the queue without waiting: it is stored some turns later.
    void queued(int i, const Save &s)
    {
        EXPECT_TRUE(at(i).until([&] { return at(i).queue->hasPendingFor(s.type, s.recordId); }, 500))
            << "the change of step " << s.step << " never reached the queue";
    }
    void start(int i, const QDateTime &now)
    {
        machines[i].home =
            std::make_unique<OfficeHome>(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"), nullptr,
                                         nullptr, machines[i].dir.path(), now);
    }
    // As the application does after a start with a remembered session: queue what the server has not.
    void restart(int i)
    {
        const QDateTime now = at(i).clock->now();
        const bool up = at(i).online.up;
        machines[i].home.reset();
        start(i, now);
        at(i).online.up = up;
        at(i).run(at(i).db->enqueueLegacyFullSyncOnce());
    }
    // The machine's changes have reached the server (its own drain may be on its way already).
    void sent(int i)
    {
        at(i).drainAll();
        EXPECT_TRUE(at(i).until([&] {
            if (at(i).queue->pendingItemsCount() == 0)
                return true;
            at(i).run(at(i).queue->processQueue(false));
            return at(i).queue->pendingItemsCount() == 0;
        })) << machines[i].name.toStdString()
            << " could not send its changes";
    }
    void fullSync(int i)
    {
        if (!at(i).online.up)
            return;
        at(i).run(at(i).autoSync->syncNow());
    }
    void settle()
    {
        for (Machine &m : machines)
            m.home->online.up = true;
        for (int round = 0; round < 6; ++round) {
            for (int i = 0; i < 2; ++i) {
                at(i).drainAll();
                fullSync(i);
            }
        }
        for (int i = 0; i < 2; ++i) {
            std::string left;
            for (const SyncQueueItem &item : at(i).queue->readAllItems())
                left += (item.action + QLatin1Char(' ') + item.lastError.value_or(QString()) + QLatin1Char(';'))
                            .toStdString();
            ASSERT_EQ(at(i).queue->pendingItemsCount(), 0) << machines[i].name.toStdString() << ": " << left;
        }
    }

    static Value::Map withoutTimes(Value::Map map)
    {
        map.remove("updatedAt");
        map.remove("lastModified");
        return jsonForm(map);
    }
    std::map<QString, Value::Map> companies(int i)
    {
        std::map<QString, Value::Map> out;
        for (const auto &c : at(i).db->getAllCompanies(true))
            out[c->recordId] = withoutTimes(c->toMap());
        return out;
    }
    std::map<QString, Value::Map> accounts(int i)
    {
        std::map<QString, Value::Map> out;
        for (const auto &a : at(i).db->getAllAccounts())
            out[a->recordId] = withoutTimes(a->toMap());
        return out;
    }
    std::optional<Value::Map> record(int i, const QString &type, const QString &id)
    {
        const auto all = type == QLatin1String("company") ? companies(i) : accounts(i);
        const auto it = all.find(id);
        if (it == all.end())
            return std::nullopt;
        return it->second;
    }
    Value held(int i, const Save &s)
    {
        const auto r = record(i, s.type, s.recordId);
        return r ? valueAt(*r, s.field, s.path) : Value();
    }

    // ---- what people do
    void saveCompanyField(int i, const QString &id, const QString &field, const QString &value)
    {
        auto company = at(i).db->findCompanyByRecordId(id);
        if (!company)
            return; // removed here, or not pulled yet
        Save s{step, i, QStringLiteral("company"), id, field, {}, Value(value), {}};
        s.before = held(i, s);
        at(i).db->updateCompany(company, [&](Company &c) {
            if (field == QLatin1String("name"))
                c.name = value;
            else if (field == QLatin1String("ownerId"))
                c.ownerId = value;
            else
                c.ownerPhone = value;
        });
        saves.push_back(s);
        queued(i, s);
    }
    // Archives the company, or brings it back from the archive.
    void toggleArchived(int i, const QString &id)
    {
        auto company = at(i).db->findCompanyByRecordId(id);
        if (!company)
            return; // removed here, or not pulled yet
        Save s{step, i, QStringLiteral("company"), id, QStringLiteral("isArchived"), {}, Value(!company->isArchived),
               {}};
        s.before = held(i, s);
        at(i).db->updateCompany(company, [&](Company &c) { c.isArchived = s.value.toBool(); });
        saves.push_back(s);
        queued(i, s);
    }
    void saveWorkerPhone(int i, const QString &id, int which, const QString &phone)
    {
        auto company = at(i).db->findCompanyByRecordId(id);
        if (!company)
            return; // removed here, or not pulled yet
        if (company->workers.empty())
            return;
        MapList workers = company->workers.list();
        entries::stampEntryIds(workers);
        Value::Map &worker = workers[std::size_t(which) % workers.size()];
        Save s{step,
               i,
               QStringLiteral("company"),
               id,
               QStringLiteral("workers"),
               {worker.value("id").toString(), QStringLiteral("phone")},
               Value(phone),
               {}};
        s.before = held(i, s);
        worker["phone"] = phone;
        at(i).db->updateCompany(company, [&](Company &c) { c.workers = workers; });
        saves.push_back(s);
        queued(i, s);
    }
    void addWorker(int i, const QString &id, const QString &name)
    {
        auto company = at(i).db->findCompanyByRecordId(id);
        if (!company)
            return; // removed here, or not pulled yet
        Value::Map worker = entries::newWorker();
        worker.remove(entries::kUiId);
        worker["name"] = name;
        Save s{step,
               i,
               QStringLiteral("company"),
               id,
               QStringLiteral("workers"),
               {worker.value("id").toString(), QStringLiteral("name")},
               Value(name),
               Value()};
        at(i).db->updateCompany(company, [&](Company &c) { c.workers.push_back(worker); });
        saves.push_back(s);
        queued(i, s);
    }
    // Removes the company for good: a save of it made elsewhere without knowing goes to that clash list.
    void deleteCompany(int i, const QString &id)
    {
        auto company = at(i).db->findCompanyByRecordId(id);
        if (!company)
            return;
        deletes.push_back(Save{step, i, QStringLiteral("company"), id, QString(), {}, Value(), {}});
        at(i).db->deleteCompany(company);
        EXPECT_TRUE(at(i).until([&] { return at(i).queue->hasPendingFor(QStringLiteral("company"), id); }, 500))
            << "the removal of step " << step << " never reached the queue";
    }
    void addAccountItem(int i, const QString &id, double received)
    {
        std::shared_ptr<AccountModel> account;
        for (const auto &a : at(i).db->getAllAccounts())
            if (a->recordId == id)
                account = a;
        ASSERT_TRUE(account);
        Value::Map item;
        item.insert("id", entries::newEntryId());
        item.insert("taskType", QStringLiteral("تجديد إقامة %1").arg(step));
        item.insert("requiredAmount", received);
        item.insert("receivedAmount", received);
        item.insert("dueDate", Value());
        Save s{step,
               i,
               QStringLiteral("account"),
               id,
               QStringLiteral("items"),
               {item.value("id").toString(), QStringLiteral("receivedAmount")},
               Value(received),
               Value()};
        at(i).db->updateAccount(account, [&](AccountModel &a) {
            a.items.push_back(item);
            a.totalDue += received;
            a.totalPaid += received;
        });
        saves.push_back(s);
        queued(i, s);
    }

    // ---- the check
    // Every save stands, was replaced by a later save of someone who held it, or is in its machine's
    // clash list; both machines hold the same records.
    void expectNothingLost()
    {
        settle();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(companies(0), companies(1));
        EXPECT_EQ(accounts(0), accounts(1));
        expectRemovalsKept();
        std::vector<std::vector<ClashEntry>> clashLists;
        for (int i = 0; i < 2; ++i)
            clashLists.push_back(at(i).clashList->entries());
        for (std::size_t n = 0; n < saves.size(); ++n) {
            const Save &s = saves[n];
            const Value now = held(0, s);
            if (jsonForm(now) == jsonForm(s.value))
                continue;
            // Removed after the save by the machine it was made on (that removal is checked below), or gone with
            // a removal elsewhere made after it; a save made after a removal, on the machine that had not heard
            // of it, is in that machine's clash list (checked below).
            const bool gone = !record(0, s.type, s.recordId);
            if (std::any_of(deletes.begin(), deletes.end(), [&](const Save &d) {
                    return d.recordId == s.recordId && d.step > s.step && (d.machine == s.machine || gone);
                }))
                continue;
            // Replaced by a later save of the same machine, or by the other machine's save that had this value in
            // front of it. An archive flag is no unique value: the other machine may have had it from an earlier
            // save and unarchived on it, its save reaching the server after this one, whatever the steps' order.
            bool replacedKnowingly = false;
            for (std::size_t o = 0; o < saves.size() && !replacedKnowingly; ++o) {
                const Save &other = saves[o];
                if (o == n || other.recordId != s.recordId || other.field != s.field || other.path != s.path)
                    continue;
                replacedKnowingly = other.machine == s.machine ? o > n : jsonForm(other.before) == jsonForm(s.value);
            }
            if (replacedKnowingly)
                continue;
            bool kept = false;
            for (const ClashEntry &e : clashLists[std::size_t(s.machine)]) {
                if (e.recordId != s.recordId)
                    continue;
                if (e.deletedElsewhere)
                    kept = true;
                else if (e.field == s.field && s.path.mid(0, e.path.size()) == e.path) {
                    Value went = e.replaced;
                    if (e.path.size() < s.path.size()) { // the whole entry went
                        Value::Map holder;
                        holder.insert(s.field, Value(Value::List{e.replaced}));
                        went = valueAt(holder, s.field, s.path);
                    }
                    kept = kept || jsonForm(went) == jsonForm(s.value);
                }
            }
            std::string removals;
            for (const Save &d : deletes)
                if (d.recordId == s.recordId)
                    removals += " (removed at step " + std::to_string(d.step) + " on " +
                                machines[d.machine].name.toStdString() + ")";
            EXPECT_TRUE(kept) << "step " << s.step << ": " << machines[s.machine].name.toStdString() << removals
                              << " saved "
                              << jsonForm(s.value).toJsonText() << " in " << s.type.toStdString() << " "
                              << s.field.toStdString() << "/" << s.path.join(u'/').toStdString() << "; both now hold "
                              << jsonForm(now).toJsonText() << " and its clash list does not have it";
        }
    }

    // Every removal stands (the company is gone on both), or met a change another machine made after it and
    // is in its machine's clash list, from where it can be made again.
    void expectRemovalsKept()
    {
        for (const Save &d : deletes) {
            if (!record(0, d.type, d.recordId))
                continue;
            const auto clashes = at(d.machine).clashList->entries();
            EXPECT_TRUE(std::any_of(clashes.begin(), clashes.end(), [&](const ClashEntry &e) {
                return e.removedHere && e.recordId == d.recordId;
            })) << "step " << d.step << ": " << machines[d.machine].name.toStdString()
                << " removed a company that both still hold, and its clash list does not say so";
        }
    }

    std::shared_ptr<Company> addCompanyAt(int i, int n)
    {
        auto company = std::make_shared<Company>();
        company->name = QStringLiteral("مؤسسة النخبة %1 للتجارة").arg(n);
        company->ownerId = QStringLiteral("10%1").arg(70000000 + n);
        company->ownerPhone = QStringLiteral("05%1").arg(50000000 + n);
        MapList workers;
        for (int w = 0; w < 3; ++w) {
            Value::Map worker;
            worker.insert("name", QStringLiteral("عامل %1-%2").arg(n).arg(w));
            worker.insert("iqama", QStringLiteral("2%1").arg(400000000 + n * 10 + w));
            worker.insert("phone", QStringLiteral("05%1").arg(60000000 + n * 10 + w));
            worker.insert("expiry", Value());
            worker.insert("documents", Value::List{});
            worker.insert("attachments", Value::List{});
            workers.push_back(std::move(worker));
        }
        company->workers = workers;
        at(i).db->addCompany(company);
        return company;
    }

    OfficeServerProcess server;
    Machine machines[2];
    std::vector<Save> saves;
    std::vector<Save> deletes; // companies removed for good: which, where and when
    int step = 0;
};

// The issue's own two additions to one list: a payment of 500 received on A and another item on B,
// neither machine pulled before saving. Both items stand on both machines, with the totals of both.
TEST_F(TwoMachines, TwoAdditionsToOneListBothStand)
{
    auto account = std::make_shared<AccountModel>();
    account->name = QStringLiteral("مؤسسة الريان");
    at(0).db->addAccount(account);
    settle();
    const QString id = account->recordId;
    addAccountItem(0, id, 500);
    addAccountItem(1, id, 120);
    sent(0);
    sent(1);
    expectNothingLost();
    for (int i = 0; i < 2; ++i) {
        const auto r = record(i, QStringLiteral("account"), id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value("items").toList().size(), 2u) << i;
        EXPECT_DOUBLE_EQ(r->value("totalPaid").toDouble(), 620) << i;
    }
}

// A renames worker #2 and B changes the same worker's phone: both changes stand.
TEST_F(TwoMachines, ChangesToOneWorkerInDifferentFieldsBothStand)
{
    const QString id = addCompanyAt(0, 1)->recordId;
    settle();
    auto company = at(0).db->findCompanyByRecordId(id);
    MapList workers = company->workers.list();
    workers[1]["name"] = QStringLiteral("عامل مُعاد تسميته");
    at(0).db->updateCompany(company, [&](Company &c) { c.workers = workers; });
    sent(0);
    saveWorkerPhone(1, id, 1, QStringLiteral("0599999999"));
    sent(1);
    expectNothingLost();
    for (int i = 0; i < 2; ++i) {
        const auto r = record(i, QStringLiteral("company"), id);
        ASSERT_TRUE(r);
        const Value::Map worker = r->value("workers").toList().at(1).toMap();
        EXPECT_EQ(worker.value("name").toString(), QStringLiteral("عامل مُعاد تسميته")) << i;
        EXPECT_EQ(worker.value("phone").toString(), QStringLiteral("0599999999")) << i;
    }
}

// A restart of a machine that only pulled sends nothing, and does not beat a save made elsewhere.
TEST_F(TwoMachines, ARestartDoesNotSendWhatWasOnlyPulled)
{
    const QString id = addCompanyAt(0, 2)->recordId;
    settle();
    at(0).online.up = false;
    saveCompanyField(0, id, QStringLiteral("ownerPhone"), QStringLiteral("0551112223"));
    restart(0);
    restart(1);
    EXPECT_EQ(at(1).queue->pendingItemsCount(), 0) << "B changed nothing";
    expectNothingLost();
    EXPECT_TRUE(at(0).clashList->entries().empty());
}

// B's save rests on a version before A's; B restarts before it is sent. After the restart B's change
// still meets A's field by field: A's phone stands, B's owner id stands, nothing else of B's old copy.
TEST_F(TwoMachines, AQueuedChangeKeepsItsBaseOverARestart)
{
    const QString id = addCompanyAt(0, 3)->recordId;
    settle();
    at(1).online.up = false;
    saveCompanyField(1, id, QStringLiteral("ownerId"), QStringLiteral("1099988877"));
    saveCompanyField(0, id, QStringLiteral("ownerPhone"), QStringLiteral("0557770000"));
    sent(0);
    restart(1);
    expectNothingLost();
    const auto r = record(0, QStringLiteral("company"), id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value("ownerPhone").toString(), QStringLiteral("0557770000"));
    EXPECT_EQ(r->value("ownerId").toString(), QStringLiteral("1099988877"));
    EXPECT_TRUE(at(1).clashList->entries().empty());
}

// One field saved on both machines, with either machine's clock ten minutes ahead: the save that reached
// the server first stands on both, and the other machine's person finds its value in the clash list.
TEST_F(TwoMachines, TheServersOrderDecidesWhateverTheClocksSay)
{
    const QString id = addCompanyAt(0, 4)->recordId;
    settle();
    for (const int skewMinutes : {10, -10}) {
        at(1).clock->setNow(at(0).clock->now().addSecs(skewMinutes * 60));
        saveCompanyField(0, id, QStringLiteral("ownerPhone"), QStringLiteral("05500%1").arg(skewMinutes + 100));
        // B is off the network until A's save is in, so A's reaches the server first
        at(1).online.up = false;
        saveCompanyField(1, id, QStringLiteral("ownerPhone"), QStringLiteral("05511%1").arg(skewMinutes + 100));
        sent(0);
        at(1).online.up = true;
        sent(1);
        expectNothingLost();
        const auto r = record(1, QStringLiteral("company"), id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value("ownerPhone").toString(), QStringLiteral("05500%1").arg(skewMinutes + 100)) << skewMinutes;
        const auto clashes = at(1).clashList->entries();
        ASSERT_FALSE(clashes.empty()) << skewMinutes;
        EXPECT_EQ(clashes.front().replaced, Value(QStringLiteral("05511%1").arg(skewMinutes + 100)));
        EXPECT_TRUE(at(0).clashList->entries().empty()) << "A's save stood";
    }
}

// An archived company saved on both machines: the second machine's save meets "conflict", its pull puts the two
// together, and what it pushes then is that, not its change as read before the pull (the archive is no reason
// to push an older copy).
TEST_F(TwoMachines, AnArchivedCompanySavedOnBothKeepsBothChanges)
{
    const QString id = addCompanyAt(0, 10)->recordId;
    settle();
    toggleArchived(0, id);
    settle();
    saveCompanyField(0, id, QStringLiteral("ownerPhone"), QStringLiteral("0551010101"));
    at(1).online.up = false;
    saveCompanyField(1, id, QStringLiteral("ownerId"), QStringLiteral("1020304050"));
    sent(0);
    at(1).online.up = true;
    sent(1);
    expectNothingLost();
    for (int i = 0; i < 2; ++i) {
        const auto r = record(i, QStringLiteral("company"), id);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->value("ownerPhone").toString(), QStringLiteral("0551010101")) << i;
        EXPECT_EQ(r->value("ownerId").toString(), QStringLiteral("1020304050")) << i;
        EXPECT_EQ(r->value("isArchived"), Value(true)) << i;
    }
}

// Values A saves back to what they were (the company archived by mistake and brought back, a phone changed
// and put back, the same in a worker) while B changed them: B's saves reached the server first and stand,
// and A's person finds every value she saved in the clash list rather than losing them unseen.
TEST_F(TwoMachines, AValueSavedBackToWhatItWasStillMeetsTheOthersChange)
{
    const QString id = addCompanyAt(0, 11)->recordId;
    settle();
    const Value::Map was = *record(0, QStringLiteral("company"), id);
    const QString phone = was.value("ownerPhone").toString();
    const QString workerPhone = was.value("workers").toList().at(0).toMap().value("phone").toString();
    toggleArchived(1, id);
    saveCompanyField(1, id, QStringLiteral("ownerPhone"), QStringLiteral("0551110000"));
    saveWorkerPhone(1, id, 0, QStringLiteral("0552220000"));
    sent(1);
    at(0).online.up = false;
    toggleArchived(0, id);
    toggleArchived(0, id);
    saveCompanyField(0, id, QStringLiteral("ownerPhone"), QStringLiteral("0559990000"));
    saveCompanyField(0, id, QStringLiteral("ownerPhone"), phone);
    saveWorkerPhone(0, id, 0, QStringLiteral("0553330000"));
    saveWorkerPhone(0, id, 0, workerPhone);
    at(0).online.up = true;
    sent(0);
    expectNothingLost();
    for (int i = 0; i < 2; ++i) {
        const auto r = record(i, QStringLiteral("company"), id);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->value("isArchived"), Value(true)) << i;
        EXPECT_EQ(r->value("ownerPhone").toString(), QStringLiteral("0551110000")) << i;
        EXPECT_EQ(r->value("workers").toList().at(0).toMap().value("phone").toString(), QStringLiteral("0552220000"))
            << i;
    }
    EXPECT_EQ(at(0).clashList->entries().size(), 3u);
}

// B removes three companies while offline; A changes one of them meanwhile and removes another, and both reach
// the server first. The change stands on both machines and B's person finds the removal in the clash list,
// from where it is made again; the other two stay removed on both (B's removal of the one A removed too has
// nothing left to do), whatever B's pull before its removals go or a restart after it does.
TEST_F(TwoMachines, ARemovalMeetsAChangeThatReachedTheServerFirst)
{
    const QString changed = addCompanyAt(0, 12)->recordId;
    const QString removed = addCompanyAt(0, 13)->recordId;
    const QString removedOnBoth = addCompanyAt(0, 14)->recordId;
    settle();
    at(1).online.up = false;
    for (const QString &id : {changed, removed, removedOnBoth})
        at(1).db->deleteCompany(at(1).db->findCompanyByRecordId(id));
    saveCompanyField(0, changed, QStringLiteral("ownerPhone"), QStringLiteral("0553330001"));
    at(0).db->deleteCompany(at(0).db->findCompanyByRecordId(removedOnBoth));
    sent(0);
    at(1).online.up = true;
    fullSync(1);
    restart(1);
    expectNothingLost();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(record(i, QStringLiteral("company"), removed)) << i;
        EXPECT_FALSE(record(i, QStringLiteral("company"), removedOnBoth)) << i;
        const auto r = record(i, QStringLiteral("company"), changed);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->value("ownerPhone").toString(), QStringLiteral("0553330001")) << i;
    }
    const auto clashes = at(1).clashList->entries();
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_TRUE(clashes.front().removedHere);
    EXPECT_EQ(clashes.front().recordId, changed);
    SyncClashList reread(*at(1).ctx, [] { return std::optional<QString>(QStringLiteral("u1")); });
    ASSERT_EQ(reread.entries().size(), 1u);
    EXPECT_TRUE(reread.entries().front().removedHere) << "kept on disk as a removal";
    ASSERT_TRUE(at(1).clashList->putBack(clashes.front().id, *at(1).db));
    settle();
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(record(i, QStringLiteral("company"), changed)) << i;
}

// A value that went is put back with one action, and then stands on both machines.
TEST_F(TwoMachines, AValueThatWentIsPutBack)
{
    const QString id = addCompanyAt(0, 5)->recordId;
    settle();
    saveCompanyField(0, id, QStringLiteral("name"), QStringLiteral("مؤسسة الأفق"));
    at(1).online.up = false;
    saveCompanyField(1, id, QStringLiteral("name"), QStringLiteral("مؤسسة الشروق"));
    sent(0);
    at(1).online.up = true;
    sent(1);
    settle();
    const auto clashes = at(1).clashList->entries();
    ASSERT_EQ(clashes.size(), 1u);
    ASSERT_TRUE(at(1).clashList->putBack(clashes.front().id, *at(1).db));
    EXPECT_TRUE(at(1).clashList->entries().empty());
    settle();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(record(i, QStringLiteral("company"), id)->value("name").toString(), QStringLiteral("مؤسسة الشروق"));
}

// A company removed for good on A while B edits it: B's person is told and finds the edit in the clash
// list; putting it back brings the company back on both.
TEST_F(TwoMachines, AnEditOfACompanyDeletedElsewhereIsKept)
{
    const QString id = addCompanyAt(0, 6)->recordId;
    settle();
    at(0).db->deleteCompany(at(0).db->findCompanyByRecordId(id));
    sent(0);
    saveCompanyField(1, id, QStringLiteral("ownerPhone"), QStringLiteral("0554443332"));
    settle();
    EXPECT_FALSE(record(0, QStringLiteral("company"), id));
    EXPECT_FALSE(record(1, QStringLiteral("company"), id));
    const auto clashes = at(1).clashList->entries();
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_TRUE(clashes.front().deletedElsewhere);
    ASSERT_TRUE(at(1).clashList->putBack(clashes.front().id, *at(1).db));
    settle();
    for (int i = 0; i < 2; ++i) {
        const auto r = record(i, QStringLiteral("company"), id);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->value("ownerPhone").toString(), QStringLiteral("0554443332"));
    }
}

// The change queue of one home as a restore sees it: it catches up through the home's own full sync.
class HomeChangeQueue final : public BackupChangeQueue {
public:
    explicit HomeChangeQueue(OfficeHome &home) : _home(home) {}
    QCoro::Task<> clearQueue() override { co_await _home.queue->clearQueue(); }
    void pullEverythingAgain() override { _home.queue->pullEverythingAgain(); }
    bool syncsWithServer() const override { return true; }
    QCoro::Task<bool> catchUp() override
    {
        const auto outcome = co_await _home.autoSync->syncToEnd();
        co_return outcome.kind == AutoSyncServiceInterface::Outcome::Kind::Synced;
    }

private:
    OfficeHome &_home;
};

// A restores a copy made before B's saves, without having pulled them. What the copy changes against what
// A held stands; what B saved after the copy stands where the copy leaves it; where both touched one value
// B's save stands and the copy's value is in A's clash list; the safety copy holds B's new company.
TEST_F(TwoMachines, ARestoreIsASaveOnTopOfWhatTheServerHolds)
{
    const QString renamed = addCompanyAt(0, 7)->recordId;
    const QString rephoned = addCompanyAt(0, 8)->recordId;
    settle();
    DatabaseBackupStore store(*at(0).db);
    HomeChangeQueue changes(at(0));
    BackupManager backups(*at(0).ctx, store, &changes);
    SyncClashList::setInstance(at(0).clashList.get());
    const auto uninstall = qScopeGuard([] { SyncClashList::setInstance(nullptr); });
    const QString copy = at(0).run(backups.createBackup());
    const Value::Map copied = *record(0, QStringLiteral("company"), renamed);
    const Value copiedPhone = record(0, QStringLiteral("company"), rephoned)->value("ownerPhone");

    saveCompanyField(0, renamed, QStringLiteral("name"), QStringLiteral("اسم بعد النسخة"));
    saveCompanyField(0, rephoned, QStringLiteral("ownerPhone"), QStringLiteral("0551230001"));
    settle();
    saveCompanyField(1, renamed, QStringLiteral("ownerPhone"), QStringLiteral("0559870002"));
    saveCompanyField(1, rephoned, QStringLiteral("ownerPhone"), QStringLiteral("0559870003"));
    const QString added = addCompanyAt(1, 9)->recordId;
    sent(1);

    ASSERT_TRUE(at(0).run(backups.restoreBackup(copy))) << backups.lastRestoreError().toStdString();
    settle();
    for (int i = 0; i < 2; ++i) {
        const auto a = record(i, QStringLiteral("company"), renamed);
        const auto b = record(i, QStringLiteral("company"), rephoned);
        ASSERT_TRUE(a && b) << i;
        EXPECT_EQ(a->value("name"), copied.value("name")) << "the copy's own change stands on " << i;
        EXPECT_EQ(a->value("ownerPhone").toString(), QStringLiteral("0559870002")) << i;
        EXPECT_EQ(b->value("ownerPhone").toString(), QStringLiteral("0559870003")) << i;
        EXPECT_TRUE(record(i, QStringLiteral("company"), added)) << i;
    }
    const auto clashes = at(0).clashList->entries();
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes.front().recordId, rephoned);
    EXPECT_EQ(clashes.front().field, QStringLiteral("ownerPhone"));
    EXPECT_EQ(jsonForm(clashes.front().replaced), jsonForm(copiedPhone)) << "the copy's value that went";
    EXPECT_EQ(backups.lastRestoreKeptElsewhere(), 1);
    const auto safety = at(0).run(backups.getBackupInfo(backups.lastBeforeRestoreCopy()));
    ASSERT_TRUE(safety);
    EXPECT_EQ(safety->companiesCount, 3) << "the safety copy holds what the server held";
}

// A few hundred random steps of two people's day (saves, list entries, archiving, removing a company and
// adding another, restarts, offline spells, skewed clocks); checked after every settle.
TEST_F(TwoMachines, RandomDaysLoseNothing)
{
    std::vector<QString> companyIds;
    std::deque<std::pair<QString, int>> gone; // removed companies and the step they went at
    std::vector<QString> accountIds;
    for (int n = 0; n < 3; ++n)
        companyIds.push_back(addCompanyAt(0, 100 + n)->recordId);
    for (int n = 0; n < 2; ++n) {
        auto account = std::make_shared<AccountModel>();
        account->name = QStringLiteral("حساب مؤسسة %1").arg(n);
        at(0).db->addAccount(account);
        accountIds.push_back(account->recordId);
    }
    settle();
    const int steps = qEnvironmentVariableIntValue("ORLUMO_RANDOM_SYNC_STEPS") > 0
                          ? qEnvironmentVariableIntValue("ORLUMO_RANDOM_SYNC_STEPS")
                          : 200;
    // Another day's run: ORLUMO_RANDOM_SYNC_SEED (the failure names the seed it ran with).
    const unsigned seed = qEnvironmentVariableIsSet("ORLUMO_RANDOM_SYNC_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("ORLUMO_RANDOM_SYNC_SEED"))
                              : 20261217u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const QString fields[] = {QStringLiteral("name"), QStringLiteral("ownerId"), QStringLiteral("ownerPhone")};
    for (step = 1; step <= steps && !HasFailure(); ++step) {
        const int i = int(random() % 2);
        const QString company = companyIds[random() % companyIds.size()];
        switch (random() % 14) {
        case 0:
        case 1:
        case 2:
            saveCompanyField(i, company, fields[random() % 3], QStringLiteral("قيمة %1").arg(step));
            break;
        case 3:
            saveWorkerPhone(i, company, int(random() % 4), QStringLiteral("05%1").arg(80000000 + step));
            break;
        case 4:
            addWorker(i, company, QStringLiteral("عامل جديد %1").arg(step));
            break;
        case 5:
            addAccountItem(i, accountIds[random() % accountIds.size()], 10 + step);
            break;
        case 6:
            at(i).drainAll(2);
            break;
        case 7:
            fullSync(i);
            break;
        case 8:
            restart(i);
            break;
        case 9:
            at(i).online.up = !at(i).online.up;
            break;
        case 10:
            at(i).clock->setNow(at(1 - i).clock->now().addSecs((random() % 2 ? 600 : -600)));
            break;
        case 11:
            toggleArchived(i, company);
            break;
        case 12:
            // Now and then a company goes for good and another comes; the one removed stays among those the
            // other machine may still save for a while.
            if (step % 3 == 0) {
                deleteCompany(i, company);
                companyIds.push_back(addCompanyAt(i, 1000 + step)->recordId);
                gone.emplace_back(company, step);
            }
            break;
        default:
            if (step % 30 == 0)
                expectNothingLost();
            break;
        }
        for (Machine &m : machines)
            m.home->clock->advance(7000);
        while (!gone.empty() && gone.front().second + 20 < step) {
            std::erase(companyIds, gone.front().first);
            gone.pop_front();
        }
    }
    expectNothingLost();
}

} // namespace
} // namespace orlumo::test
