#pragma once
// What the tutorials section lists and says, decided without widgets: the list for a tab, a role, a
// category and a search; the counts of the top bar; the empty text; who may post in a category.

#include "models/tutorial.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orlumo {

namespace tutorial_tabs {
inline const QString published = QStringLiteral("published");
inline const QString mine = QStringLiteral("mine");
inline const QString pending = QStringLiteral("pending");
} // namespace tutorial_tabs

using TutorialList = std::vector<std::shared_ptr<Tutorial>>;

// The service's three lists as the section reads them.
struct TutorialLists {
    TutorialList published;
    TutorialList mine;
    TutorialList pending;
};

// What the user has chosen and who they are.
struct TutorialListQuery {
    QString tab = tutorial_tabs::published;
    QString mineStatusFilter = QStringLiteral("all"); // "all", "rejected", "pending", "approved"
    QString selectedCategory;                         // empty: all categories
    QString searchQuery;                              // trimmed
    bool isAdmin = false;
    bool isModerator = false;
    // Whether a moderator manages the category; only asked for a moderator who is not admin.
    std::function<bool(const QString &category)> canManageCategory;
};

// Whether the category name is one of news or of announcements (the home page's keywords).
bool isNewsCategory(const QString &name);
bool isAnnouncementCategory(const QString &name);

// The tutorials to show, in order.
TutorialList filterTutorials(const TutorialLists &lists, const TutorialListQuery &query);

// The top bar's numbers: taken from the lists as they are, whatever is filtered.
struct TutorialCounts {
    int mine = 0;
    int rejected = 0;
    int pending = 0;
};
TutorialCounts tutorialCounts(const TutorialLists &lists);

QString tutorialStatusLabel(const QString &status);
QString tutorialsEmptyText(const QString &tab, const QString &mineStatusFilter);

// The new button's label for the selected category.
QString newTutorialButtonText(const QString &selectedCategory);
// Posting in a news category (that is no announcement category) is for moderators and admins only.
bool mayPostInCategory(const QString &category, bool isAdmin, bool isModerator);

} // namespace orlumo
