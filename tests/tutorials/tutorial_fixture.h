/*
 * Builds the objects a tutorial test needs around one temporary home and hands out services that
 * share them. The set-up fills the settings, then creates each collaborator after those it takes
 * by reference, and registers three of them as the process-wide instances. A test then normally
 * chooses a server, asks for a fresh or an opened service, and drives its coroutines through the
 * blocking helpers. The user and the roles are plain members which the service reads through
 * callbacks, so a test can change them midway. The tear-down undoes all this, dependents first.
 */
#pragma once
// A tutorial service on a fresh engine in the test's home, speaking to a server on loopback under the
// test authority, with a signed-in user and a community role the test sets.

#include "kovra/kovra.h"
#include "models/tutorial.h"
#include "models/tutorial_comment.h"
#include "models/tutorial_rating.h"
#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_sync_service.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/tutorials/tutorial_service.h"
#include "support/fixture.h"
#include "support/run_task.h"
#include "support/test_ca.h"
#include "utils/record_dates.h"

#include <memory>
#include <optional>

namespace orlumo::test {

using Json = nlohmann::ordered_json;

class TutorialTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        // The folder of the test authority's certificates is in the settings before the pinning
        // service is built, so it is there whenever that service reads the key.
        settings().setString(CertificatePinningService::pinnedCertificatesFolderKey, TestCa::get().pinnedFolder);
        engine = std::make_unique<kovra::KovraImpl>();
        engine->init(home() + QStringLiteral("/boxes"));
        pinning = std::make_unique<CertificatePinningService>(ctx());
        api = std::make_unique<ApiService>(ctx(), *pinning);
        // The pictures go through the attachment transfer's file upload, as in the application.
        records = std::make_unique<kovra::KovraImpl>();
        // The database gets its own engine, separate from the one that holds the tutorials' boxes,
        // so neither sees the other's data. Only the tutorials' engine is initialised here.
        db = std::make_unique<DatabaseService>(ctx(), *records);
        files = std::make_unique<AttachmentFiles>(ctx());
        transfer = std::make_unique<AttachmentSyncService>(ctx(), *api, *pinning, *db, *files);
        // The instances are raw pointers to objects this fixture owns, so they must be cleared
        // before the objects go.
        AttachmentSyncService::setInstance(transfer.get());
        // The picture views read the application's client: this test's.
        ApiService::setInstance(api.get());
        CertificatePinningService::setInstance(pinning.get());
        signIn(QStringLiteral("u-1"), QStringLiteral("Huda"));
    }
    void TearDown() override
    {
        // The service goes first: its context holds plain pointers to the engine and the client,
        // and callbacks into this fixture. The instances are cleared next, and then the objects
        // are released in the reverse of their creation.
        service.reset();
        AttachmentSyncService::setInstance(nullptr);
        ApiService::setInstance(nullptr);
        CertificatePinningService::setInstance(nullptr);
        transfer.reset();
        files.reset();
        db.reset();
        records.reset();
        api.reset();
        pinning.reset();
        engine.reset();
        OrlumoTest::TearDown();
    }

    void useServer(const QUrl &url, const QByteArray &key = "k")
    {
        settings().setString(ApiService::serverBaseUrlKey, url.toString());
        settings().setString(ApiService::applicationKeyKey, QString::fromLatin1(key));
    }
    void signIn(const QString &id, const QString &name)
    {
        User u;
        u.id = id;
        u.name = name;
        u.email = id + QStringLiteral("@office.test");
        user = u;
    }

    // A new service on the same engine and boxes (the one before is dropped first).
    TutorialService &freshService()
    {
        // Dropping the old service before building the new one means two services never work on
        // the same boxes at once. References returned earlier dangle from here on.
        service.reset();
        TutorialServiceContext c;
        c.app = &ctx();
        c.engine = engine.get();
        c.api = api.get();
        // Both callbacks read the members when they are called, so signing in or changing the
        // roles later reaches a service that already exists.
        c.currentUser = [this] { return user; };
        c.roles = [this] { return roles; };
        service = std::make_unique<TutorialService>(c);
        return *service;
    }
    // A service whose boxes are open (and loaded), without asking the server for anything.
    TutorialService &openedService()
    {
        TutorialService &s = freshService();
        const auto keep = user;
        user.reset(); // the refreshes that need a user do nothing
        const QString base = settings().getString(ApiService::serverBaseUrlKey).value_or(QString());
        settings().remove(ApiService::serverBaseUrlKey); // and the published one fails at once
        // The wrapper gives the void operation a value, so an empty result can only mean that it
        // did not end. The service is passed as a parameter, not captured, because a coroutine's
        // frame keeps its parameters but not its lambda's captures.
        EXPECT_TRUE(runTask([](TutorialService &t) -> QCoro::Task<bool> {
            co_await t.initialize();
            co_return true;
        }(s)));
        // An address that was unset stays unset; it does not come back as an empty string.
        if (!base.isEmpty())
            settings().setString(ApiService::serverBaseUrlKey, base);
        user = keep;
        return s;
    }
    // Runs a task to its end and returns its value. One that does not end fails the test but still
    // yields a default value, so T must be default-constructible.
    template <typename T> static T run(QCoro::Task<T> task)
    {
        auto result = runTask(std::move(task));
        EXPECT_TRUE(result.has_value()) << "the operation did not end";
        return result.value_or(T{});
    }
    static void run(QCoro::Task<> task)
    {
        EXPECT_TRUE(runTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task))));
    }

    // The text must be a date the parser accepts, since the result is dereferenced unchecked.
    static kovra::DateTime at(const char *iso) { return *parseIsoDateTime(QString::fromLatin1(iso)); }
    static std::shared_ptr<Tutorial> tutorial(const QString &id, const char *created = "2026-01-01T09:00:00",
                                              const QString &status = QStringLiteral("approved"))
    {
        auto t = std::make_shared<Tutorial>();
        t->id = id;
        t->title = QStringLiteral("شرح ") + id;
        t->description = QStringLiteral("وصف");
        t->category = QStringLiteral("الإقامات");
        t->authorId = QStringLiteral("u-1");
        t->authorName = QStringLiteral("Huda");
        t->createdAt = at(created);
        t->updatedAt = t->createdAt;
        t->status = status;
        // Derived last, from the status set just above, so a pending or rejected tutorial does not
        // claim to be published.
        t->isPublished = t->isApproved();
        return t;
    }

    // Members are destroyed in the reverse of this order, so the service still goes before what it
    // points to. Keep dependents below their dependencies.
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<kovra::KovraImpl> records;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<AttachmentFiles> files;
    std::unique_ptr<AttachmentSyncService> transfer;
    std::unique_ptr<TutorialService> service;
    std::optional<User> user;
    TutorialRoleView roles;
};

} // namespace orlumo::test
