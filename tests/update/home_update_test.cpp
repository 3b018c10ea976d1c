// As a user: the stand-in office server publishes a newer build, the home page shows it, and its
// install button verifies the package and hands over; a wrong hash in the feed leads to the manual path.

#include "services/app/neighbours.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/update/update_service_interface.h"
#include "support/quiet_neighbours.h"
#include "support/shots.h"
#include "update_fixture.h"

#include "screens/home/home_page.h"
#include "utils/text.h"

#include <QLabel>
#include <QPushButton>

using namespace orlumo;
using namespace orlumo::test;

namespace {

class HomeUpdateTest : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        setCurrentLanguageCode(QStringLiteral("en"));
        Neighbours::reset();
        quiet = std::make_unique<QuietNeighbours>();
        // The page's feed asks the server through the installed client: one on this test's home, never
        // the fallback bound to the home of the test that first asked for it.
        pinning = std::make_unique<CertificatePinningService>(ctx());
        api = std::make_unique<ApiService>(ctx(), *pinning);
        ApiService::setInstance(api.get());
        Neighbours::createTutorialService();
        Neighbours::install(static_cast<UpdateServiceInterface *>(service.get()));
    }
    void TearDown() override
    {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        quiet.reset();
        Neighbours::reset();
        ApiService::setInstance(nullptr);
        api.reset();
        pinning.reset();
        UpdateTest::TearDown();
    }

    // Opens the home page and waits for its entry check to settle on a notice.
    HomePage *openHome()
    {
        page.reset();
        page = std::make_unique<HomePage>([this](int index) { navigations.push_back(index); }, [](const QString &) {});
        page->resize(1280, 900);
        page->show();
        // The page counts its figures and then checks a couple of turns of the clock after it is shown.
        EXPECT_TRUE(waitUntil(
            [&] {
                clock().advance(0);
                return page->pendingUpdate().has_value();
            },
            30000));
        QCoreApplication::processEvents();
        return page.get();
    }
    QString stripText() const { return page->findChild<QLabel *>("updateStripStatus")->text(); }
    QPushButton *stripAction() const { return page->findChild<QPushButton *>("updateStripAction"); }
    void closeToast()
    {
        page->findChild<QPushButton *>("updateToastClose")->click();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<HomePage> page;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<QuietNeighbours> quiet;
    std::vector<int> navigations;
};

} // namespace

TEST_F(HomeUpdateTest, NewerBuildIsShownAndInstalledFromTheHomePage)
{
    const QByteArray package = zipOf({{"orlumo", "#!/bin/sh\n"}});
    const QString url = publishPackage(QStringLiteral("home.zip"), package);

    // Offered without automatic install: the notice tells of it and leads to the settings.
    publishFeed(feedFor(url, sha256Hex(package), 11, false));
    openHome();
    closeToast();
    EXPECT_EQ(stripText(), QStringLiteral("Update available v1.1.0"));
    EXPECT_EQ(stripAction()->text(), QStringLiteral("Open"));

    // Offered for automatic install, whose hand-over this machine refused once: the downloaded
    // package waits, and the home page's Install verifies it and hands over.
    publishFeed(feedFor(url, sha256Hex(package), 11, true));
    process.startSucceeds = false;
    openHome();
    closeToast();
    EXPECT_EQ(stripText(), QStringLiteral("Update ready to install v1.1.0. Tap install"));
    ASSERT_EQ(stripAction()->text(), QStringLiteral("Install"));
    process.startSucceeds = true;
    process.started.clear();
    stripAction()->click();
    ASSERT_TRUE(waitUntil([&] { return !process.started.empty(); }, 30000));
    EXPECT_EQ(process.started.front().program, "/bin/sh");
    clock().advance(300);
    ASSERT_TRUE(waitUntil([&] { return !process.exits.empty(); }));
    EXPECT_EQ(process.exits, std::vector<int>{0});
    ASSERT_TRUE(waitUntil([&] { return !page->pendingUpdate().has_value(); }));
    EXPECT_FALSE(settings().contains(QStringLiteral("pending_update_info")));
}

TEST_F(HomeUpdateTest, WrongHashInTheFeedShowsTheManualInstallPath)
{
    const QByteArray package = zipOf({{"orlumo", "#!/bin/sh\n"}});
    publishFeed(
        feedFor(publishPackage(QStringLiteral("tampered.zip"), package), sha256Hex("something else"), 11, true));
    openHome();
    const QJsonObject record = *page->pendingUpdate();
    EXPECT_TRUE(record.value("manual_install_required").toBool());
    EXPECT_EQ(record.value("manual_install_reason").toString(), QStringLiteral("فشل تنزيل التحديث"));
    EXPECT_TRUE(record.value("filePath").isNull());
    EXPECT_TRUE(process.started.empty());
    EXPECT_TRUE(QDir(service->downloadsFolder()).entryList(QDir::Files).isEmpty()) << "the bad file is gone";
    closeToast();
    EXPECT_EQ(stripText(), QStringLiteral("Update ready to install v1.1.0. Tap install"));
    EXPECT_EQ(stripAction()->text(), QStringLiteral("Open"));
    stripAction()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(navigations, std::vector<int>{6}) << "on to the settings screen's manual install";
}

// A package the feed gives no signature for, or one signed by another key: the home page never installs
// it; it says so and leads to the settings, where the person may choose to.
TEST_F(HomeUpdateTest, AnUnverifiedOfferLeadsToTheSettingsAndRunsNothing)
{
    const QByteArray package = zipOf({{"orlumo", "#!/bin/sh\n"}});
    const QString url = publishPackage(QStringLiteral("unverified.zip"), package);
    struct Case {
        const char *name;
        QString signature;
    };
    const Case cases[] = {{"unsigned", QString()}, {"another key", otherKeySignatureOf(package)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        navigations.clear();
        settings().remove(QStringLiteral("pending_update_info"));
        auto feed = feedFor(url, sha256Hex(package), 11, true);
        feed["windows"]["signature"] = c.signature.toStdString();
        publishFeed(feed);
        openHome();
        closeToast();
        EXPECT_EQ(stripText(), QStringLiteral("Update v1.1.0 is not vouched for by the maker's signature and was not "
                                              "installed. Open settings"));
        ASSERT_EQ(stripAction()->text(), QStringLiteral("Open"));
        saveShot(page.get(), QStringLiteral("home_unverified_update_en"));
        stripAction()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(navigations, std::vector<int>{6});
        EXPECT_TRUE(process.started.empty()) << "nothing runs";
    }
}
