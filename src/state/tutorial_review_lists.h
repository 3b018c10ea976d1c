#pragma once
// What the tutorial moderator and admin panels show, worked out from the tutorial service's lists
// without a window: the lists a user may manage, the moderator's visible list, the analytics figures
// and the readings of a tutorial request.

#include "models/tutorial.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace orlumo {

using TutorialList = std::vector<std::shared_ptr<Tutorial>>;
// Whether the signed-in user may manage the category of that name.
using ManagesCategory = std::function<bool(const QString &category)>;

// The tutorials whose category passes, in their order.
TutorialList tutorialsInManagedCategories(const TutorialList &list, const ManagesCategory &manages);

// The moderator's three views ("pending", "managed", "rejected"), each already reduced to the user's
// categories.
struct ModeratorLists {
    TutorialList pending;
    TutorialList managed;
    TutorialList rejected;
};
// The list of the view (any other view is "managed"), kept to the tutorials whose title, description or
// author name contains the search text without regard to case (blanks only: no search), newest first.
TutorialList moderatorVisibleList(const ModeratorLists &lists, const QString &view, const QString &search);

struct CategoryShare {
    QString category; // exactly as the tutorials have it
    int count = 0;
    double percent = 0;
};
struct TutorialAnalytics {
    int totalTutorials = 0;
    qint64 totalViews = 0;
    qint64 totalRatings = 0;
    double averageRating = 0;              // over every tutorial, rated or not
    std::vector<CategoryShare> categories; // in the order each first occurs
};
TutorialAnalytics tutorialAnalytics(const TutorialList &all);
// "1 (33.3%)".
QString categoryShareText(const CategoryShare &share);

// A tutorial request of the server as the requests tab shows it.
struct TutorialRequestCard {
    qint64 id = 0;
    bool actionable = false; // only with a whole-number id other than 0
    QString title;
    QString description;
    QString category;
    QString requesterName;
};
// Texts in the interface language for what the request leaves out.
TutorialRequestCard readTutorialRequest(const nlohmann::ordered_json &request);

} // namespace orlumo
