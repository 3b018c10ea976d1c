#pragma once
// A record store on a fresh folder, stand-ins for the tutorial store, the updater and the due count,
// and home pages shown as windows of a chosen width.

#include "kovra/kovra.h"
#include "screens/home/home_page.h"
#include "services/app/neighbours.h"
#include "services/notifications/notification_helper_interface.h"
#include "services/records/database_service.h"
#include "services/update/update_service_interface.h"
#include "support/fixture.h"
#include "utils/async_steps.h"

#include <QJsonObject>

#include <memory>
#include <vector>

namespace orlumo::test {

class FakeTutorials : public TutorialServiceInterface {
public:
    bool isInitialized = false;
    bool failInitialize = false;
    // When set, initialize() waits for it: a tutorials server that has not answered yet.
    std::shared_ptr<Latch> unanswered;
    std::vector<TutorialSummary> published;
    QStringList categoryNames;
    int initializeCalls = 0;
    int refreshPublishedCalls = 0;
    // Runs inside every refresh of the published tutorials; may throw.
    std::function<void()> onRefreshPublished;
    int refreshMineCalls = 0;
    struct EditorCall {
        std::optional<TutorialSummary> tutorial;
        QString category;
    };
    std::vector<EditorCall> editorCalls;

    bool initialized() const override { return isInitialized; }
    QCoro::Task<> initialize() override;
    QCoro::Task<> refreshPublishedTutorials() override;
    QCoro::Task<> refreshMyTutorials() override;
    std::vector<TutorialSummary> publishedTutorials() const override { return published; }
    QStringList categories() const override { return categoryNames; }
    void subscribe(QObject *context, std::function<void()> onChange) override;
    QCoro::Task<> openEditor(QWidget *from, std::optional<TutorialSummary> tutorial, QString presetCategory) override;
    void notify();

private:
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> _listeners;
};

class FakeUpdater : public UpdateServiceInterface {
public:
    std::optional<QJsonObject> ready;
    std::optional<QJsonObject> pending;
    bool installSucceeds = true;
    QStringList calls;
    // Runs inside every scheduled check; may throw.
    std::function<void()> onCheck;

    QCoro::Task<> scheduleUpdateCheck(QString source, bool force) override;
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdates() override { co_return std::nullopt; }
    // co_return of a member would move it out; the fakes hand out copies.
    QCoro::Task<std::optional<QJsonObject>> getReadyUpdateInfo() override
    {
        auto copy = ready;
        co_return copy;
    }
    QCoro::Task<std::optional<QJsonObject>> getPendingUpdateInfo() override
    {
        auto copy = pending;
        co_return copy;
    }
    QCoro::Task<bool> installPendingUpdate(QJsonObject record) override;
    QCoro::Task<> clearPendingUpdate() override;
};

class FakeDueCount : public NotificationHelperInterface {
public:
    int count = 0;
    // Unless ready, the count is there once walked is set.
    bool ready = true;
    Latch walked;
    int getActiveNotificationsCount() override { return count; }
    std::optional<int> countIfReady() override
    {
        return ready || walked.isSet() ? std::optional<int>(count) : std::nullopt;
    }
    QCoro::Task<> prepareCount() override
    {
        if (!ready)
            co_await walked;
    }
};

class HomeTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A home page as a shown window width x height, its start-up run through.
    HomePage *makePage(int width = 1280, int height = 900);
    void closePage();
    // Lets the clock run ms forward and the event loop take its turn.
    void advance(qint64 ms);
    void addCompany(const QString &name, bool archived = false);
    void addTask(const QString &content, bool done = false);
    void addAccount(const QString &name, bool daily = false);

    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    FakeTutorials *tutorials = nullptr;
    FakeUpdater updater;
    FakeDueCount due;
    std::vector<int> navigations;
    QStringList openedCategories;
    std::unique_ptr<HomePage> page;
};

} // namespace orlumo::test
