#pragma once
// The tutorial detail view's decisions without widgets: the management menu for the user's
// permissions, the comment threads, the comment a reply answers, and the reload after an edit.

#include "models/tutorial.h"
#include "models/tutorial_comment.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace orlumo {

// The permission answers the menu is built from.
struct TutorialPermissions {
    bool canManage = false;
    bool canEdit = false;
    bool canApprove = false;
};

struct TutorialMenuEntry {
    QString value; // "edit", "approve", "reject", "pin", "delete"
    QString text;
};

bool showsManagementMenu(const TutorialPermissions &p);
std::vector<TutorialMenuEntry> managementMenu(const TutorialPermissions &p, const Tutorial &t);

using CommentList = std::vector<std::shared_ptr<TutorialComment>>;

// A top-level comment with its replies (newest first, as the cache gives them).
struct CommentThread {
    std::shared_ptr<TutorialComment> comment;
    CommentList replies;
};
// all newest first; replies whose parent is not a top-level comment belong to no thread.
std::vector<CommentThread> commentThreads(const CommentList &all);
// The comment a reply answers: the one with the id, else the newest; null when there is none.
std::shared_ptr<TutorialComment> replyTarget(const CommentList &all, const QString &id);

// The pictures of a tutorial in page order: the pages' own, then the attached ones no page shows (the
// server keeps a tutorial's text as one page and its pictures as the attached images).
QStringList tutorialImages(const Tutorial &t);
// The pages to show: the tutorial's own, with its attached pictures that no page shows laid out as the
// editor lays out pictures (the first on the first page, then one page each).
std::vector<std::shared_ptr<TutorialPage>> shownPages(const Tutorial &t);

// Copies what the server may have changed by an edit into the shown record; its identity, author,
// creation time and counts stay.
void applyReloadedTutorial(Tutorial &shown, const Tutorial &fresh);

// The rating dialog's word for a number of stars (1 to 5); empty otherwise.
QString ratingWord(int stars);
// "التقييم الحالي: 4.3/5 (3 تقييم)", or empty without ratings.
QString currentRatingText(const Tutorial &t);

} // namespace orlumo
