#pragma once
// The tutorial editor's rules without widgets: what may be saved (announcements of at most 180
// characters without links and one a day per author, news only from moderators and admins) and the
// record a save sends.

#include "models/tutorial.h"
#include "models/user.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

inline constexpr int kAnnouncementMaxChars = 180;

// "http://", "https://" or "www." anywhere, in any case.
bool containsExternalLink(const QString &text);

// What the editor holds when Save is pressed.
struct TutorialEditorInput {
    QString title;
    QString content;
    std::optional<QString> category;
    QStringList images; // page order
};

// Who saves and against what.
struct TutorialSaveContext {
    std::optional<User> user;
    bool isAdminOrModerator = false;
    std::vector<std::shared_ptr<Tutorial>> published;
    std::shared_ptr<const Tutorial> editing; // the tutorial being edited; null when creating
    kovra::DateTime now;
};

enum class TutorialSaveBlock {
    none,
    titleRequired,       // under the title field
    contentRequired,     // under the content field
    announcementTooLong, // under the content field
    announcementLink,    // under the content field
    categoryMissing,     // floating, default colour
    newsNotAllowed,      // floating, red
    activeAnnouncement,  // floating, orange
};

// The first rule the input breaks, in the editor's order; none when it may be sent.
TutorialSaveBlock checkTutorialSave(const TutorialEditorInput &input, const TutorialSaveContext &context);
// The message of a block in the current language; empty for none.
QString tutorialSaveBlockText(TutorialSaveBlock block);
// Whether the block is shown under a field rather than as a floating message.
bool isFieldBlock(TutorialSaveBlock block);

// The pages of a save: the text with the first image, then one page per further image.
std::vector<std::shared_ptr<TutorialPage>> buildTutorialPages(const QString &title, const QString &content,
                                                              const QStringList &images);
// The record a save sends. Editing keeps the edited record's identity, dates, counts, tags and marks;
// the images also go as the attached images, the part of them the server keeps.
std::shared_ptr<Tutorial> buildTutorialRecord(const TutorialEditorInput &input, const TutorialSaveContext &context);

// What an edited tutorial fills the editor with: its pages' pictures, or, for a tutorial as the server
// gives it (one page of text), its attached pictures.
TutorialEditorInput editorInputOf(const Tutorial &t);

// Whether saving an edit takes a published tutorial back to review: an author's change is looked at
// again, a moderator's or an administrator's is not.
bool editSendsBackToReview(const Tutorial *edited, bool isAdminOrModerator);
// What the author is told before such a save.
QString backToReviewText();
// What a save the server accepted says, by the status the server gave the tutorial: "sent for review"
// while it waits, published otherwise.
QString savedText(bool editing, const Tutorial &saved);
// A category the editor offers although the category list lacks it: an announcement or news category
// it was opened with (the home page's announcements, with the built-in categories too).
std::optional<QString> keptCategory(const std::optional<QString> &openedWith);

} // namespace orlumo
