#pragma once
// The administration page over the role service of a signed-in administrator, against a scripted server
// whose lists and answers each test sets.

#include "community_fixture.h"
#include "screens/community/category_management_screen.h"
#include "support/shown_window.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class QPushButton;

namespace orlumo::test {

class AdminPageTest : public ShownWindowTest<ScriptedRolesTest> {
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override;
    void TearDown() override;
    ScriptedAnswer answerFor(const SeenRequest &r) override;

    // Opens the page over the window and waits until its tabs have their lists.
    CategoryManagementScreen *openPage();
    // Every tab of the page shown now has its list.
    bool settled(CategoryManagementScreen *screen) const;
    // Waits until the page has been built again since before (a build count) and has its lists.
    bool rebuiltSince(CategoryManagementScreen *screen, int before);
    // Requests seen with that action (GETs and POSTs).
    int seenCount(const QString &action) const;
    int postCount() const;
    // Clicks the visible push button of that name; false when there is none.
    bool press(const QString &name);
    // Triggers the menu entry of the user's card on the users tab.
    bool chooseUserEntry(CategoryManagementScreen *screen, const QString &userId, const QString &value);
    // The floating message shown now, "" when none.
    QString shownMessage();

    static Json user(const Json &id, const QString &name, const QString &email, bool active = true, bool admin = false,
                     bool moderator = false);

    Json categories;
    Json moderators = Json::array();
    Json users;
    Json requests = Json::array();
    Json userStats = Json{{"totalUsers", 3}, {"adminCount", 1}, {"moderatorCount", 1}, {"regularUserCount", 1}};
    Json requestStats = Json{{"pending", 7}, {"approved", 2}, {"rejected", 1}, {"pendingThisWeek", 3}};
    bool postsSucceed = true;
    // When set, what every POST gets instead (a 500 page, garbage).
    std::optional<ScriptedAnswer> postAnswer;
    // When set, what the users list gets instead.
    std::optional<ScriptedAnswer> usersAnswer;
    // What a GET gets instead, by its file and action ("tutorial_moderators.php?list").
    QMap<QString, ScriptedAnswer> getAnswers;
};

} // namespace orlumo::test
