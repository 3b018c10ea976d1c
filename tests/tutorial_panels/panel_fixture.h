#pragma once
// The tutorial panels in a shown window over a tutorial service whose lists the test fills, speaking
// to a scripted server under the test authority, with the signed-in user's permission record set by
// the test.

#include "../tutorials/tutorial_fixture.h"
#include "models/user_permissions.h"
#include "screens/tutorial_panels/tutorial_panel_seams.h"
#include "support/scripted_server.h"
#include "support/shown_window.h"
#include "widgets/snack_message.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QUrlQuery>

#include <memory>
#include <vector>

namespace orlumo::test {

class PanelTest : public ShownWindowTest<TutorialTest> {
protected:
    void SetUp() override
    {
        ShownWindowTest<TutorialTest>::SetUp();
        server = std::make_unique<ScriptedServer>(true);
        useServer(server->url());
        openedService();
        TutorialPanelSeams &seams = tutorialPanelSeams();
        seams.tutorials = [this] { return service.get(); };
        seams.permissions = [this] { return record; };
        seams.followRoles = [this](QObject *context, std::function<void()> onChange) {
            roleListeners.push_back({QPointer<QObject>(context), std::move(onChange)});
        };
        seams.refreshPermissions = []() -> QCoro::Task<> { co_return; };
        seams.testConnection = [this] { return api->testTutorialConnection(); };
        as(UserRole::admin);
    }
    void TearDown() override
    {
        closeScreen();
        // A reload a flow started may still be on its way: its reply lands while the service lives.
        waitUntil([] { return false; }, 200);
        tutorialPanelSeams() = TutorialPanelSeams{};
        server.reset();
        ShownWindowTest<TutorialTest>::TearDown();
    }

    // The signed-in user's record, for the panels and for the service.
    void as(UserRole role, const QStringList &categories = {})
    {
        record = std::make_shared<UserPermissions>(user ? user->id : QString(), role, categories,
                                                   at("2026-01-01T00:00:00"), QStringLiteral("system"));
        roles.role = roleName(role);
        roles.categories = categories;
        for (const auto &[context, onChange] : roleListeners)
            if (context)
                onChange();
    }

    // screen as the window's page.
    template <typename Screen> Screen *show()
    {
        closeScreen();
        auto *screen = new Screen(window());
        screen->setGeometry(window()->rect());
        screen->show();
        page = screen;
        settle();
        return screen;
    }
    void closeScreen()
    {
        delete page.data();
        flush();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            flush();
            QCoreApplication::processEvents();
        }
    }
    // The service's lists changed: what the service itself tells its listeners.
    void listsChanged()
    {
        emit service->changed();
        settle();
    }

    // The POSTs of that action seen by the server.
    QList<Json> posted(const QString &action) const
    {
        QList<Json> out;
        for (const SeenRequest &r : server->seen)
            if (r.method == "POST" && QUrlQuery(r.query).queryItemValue(QStringLiteral("action")) == action)
                out << Json::parse(r.body.toStdString());
        return out;
    }
    QString snackText() const
    {
        SnackHost *host = SnackHost::of(window());
        return host->isShowing() ? host->currentText() : QString();
    }
    template <typename T> QList<T *> cardChildren(QWidget *in, const QString &name) const
    {
        return in->findChildren<T *>(name);
    }

    std::unique_ptr<ScriptedServer> server;
    std::shared_ptr<const UserPermissions> record;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> roleListeners;
    QPointer<QWidget> page;
};

} // namespace orlumo::test
