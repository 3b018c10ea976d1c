#pragma once
// The tutorial screens over the fixture's service, server client, signed-in user and a community role
// the test sets.

#include "models/user_role.h"
#include "screens/tutorials/tutorial_screen_env.h"
#include "tutorial_fixture.h"
#include "utils/text.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace orlumo::test {

class TutorialScreenTest : public TutorialTest {
protected:
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        stopRequests();
        setCurrentLanguageCode(QStringLiteral("ar"));
        TutorialTest::TearDown();
    }

    // The role record and its categories, in the service's view too.
    void setRole(UserRole role, QStringList managed = {})
    {
        record = std::make_shared<UserPermissions>(user ? user->id : QString(), role, managed, kovra::DateTime(),
                                                   QStringLiteral("server"));
        roles.role = roleName(role);
    }
    void setCategories(const QStringList &names)
    {
        categories = names;
        roles.categories = names;
    }
    TutorialScreenEnv env()
    {
        TutorialScreenEnv e;
        e.service = service.get();
        e.api = api.get();
        e.currentUser = [this] { return user; };
        e.permissions = [this] { return record; };
        e.roleCategories = [this] { return categories; };
        return e;
    }
    // A window of the size holding page.
    QWidget *show(QWidget *page, int width = 1100, int height = 760)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        page->setParent(window.get());
        page->setGeometry(0, 0, width, height);
        window->show();
        settle();
        return page;
    }
    // The screens leave refreshes running when they go; they end (failed) before the service does.
    void stopRequests()
    {
        if (pinning)
            pinning->getPinnedClient()->stopAll();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    template <typename T> T *topPage() const
    {
        const auto pages = coveringPages(window.get());
        return pages.isEmpty() ? nullptr : qobject_cast<T *>(pages.last());
    }
    QString snackText() const { return SnackHost::of(window.get())->currentText(); }
    // A small real picture in the home folder.
    QString picture(const QString &name, QColor color = Qt::darkCyan, QSize size = QSize(64, 48))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = home() + u'/' + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }

    std::shared_ptr<const UserPermissions> record;
    QStringList categories;
    std::unique_ptr<QWidget> window;
};

} // namespace orlumo::test
