/*
 * Carries a save from the editor's fields to the closing message: editorInputOf fills the fields
 * of an edit, checkTutorialSave stops at the first broken rule, buildTutorialRecord makes the
 * record, and savedText words the result by the saved record's status. No state is kept between
 * these steps; the user, the published tutorials and the current time come in through the context.
 * buildTutorialRecord checks nothing, so checkTutorialSave has to run before it.
 */
#include "state/tutorial_editor_rules.h"

#include "models/tutorial_rating.h"
#include "state/tutorial_detail_rules.h"
#include "state/tutorial_list_rules.h"
#include "utils/text.h"

namespace orlumo {

bool containsExternalLink(const QString &text)
{
    const QString lowered = text.toLower();
    return lowered.contains(QLatin1String("http://")) || lowered.contains(QLatin1String("https://")) ||
           lowered.contains(QLatin1String("www."));
}

namespace {

// Whole hours from then to now, truncated.
qint64 wholeHoursBetween(const kovra::DateTime &then, const kovra::DateTime &now)
{
    // The LL suffix makes the product 64-bit: 3,600,000,000 microseconds do not fit a 32-bit int.
    // Division drops the fraction, so 23 hours 59 minutes counts as 23, and a then that lies after
    // now gives zero or a negative number.
    return (now.microsecondsSinceEpoch() - then.microsecondsSinceEpoch()) / (3600LL * 1000 * 1000);
}

} // namespace

TutorialSaveBlock checkTutorialSave(const TutorialEditorInput &input, const TutorialSaveContext &context)
{
    const QString category = input.category.value_or(QString());
    const bool announcement = isAnnouncementCategory(category);
    // Blanks at either end count neither as content nor towards the announcement limit.
    const QString content = input.content.trimmed();
    if (input.title.trimmed().isEmpty())
        return TutorialSaveBlock::titleRequired;
    if (content.isEmpty())
        return TutorialSaveBlock::contentRequired;
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two: 90 of them reach the limit of 180.
    if (announcement && content.size() > kAnnouncementMaxChars)
        return TutorialSaveBlock::announcementTooLong;
    if (announcement && containsExternalLink(content))
        return TutorialSaveBlock::announcementLink;
    if (category.isEmpty())
        return TutorialSaveBlock::categoryMissing;
    // A name that matches both keyword sets is treated as an announcement and is open to every
    // role; mayPostInCategory decides the same way, and the two must stay in step.
    if (isNewsCategory(category) && !announcement && !context.isAdminOrModerator)
        return TutorialSaveBlock::newsNotAllowed;
    if (announcement && context.user) {
        for (const auto &t : context.published) {
            if (!isAnnouncementCategory(t->category) || t->authorId != context.user->id)
                continue;
            // The announcement being edited is in the published list too; without this skip it
            // would block its own edit during its first day.
            if (context.editing && context.editing->id == t->id)
                continue;
            // An announcement made 23 hours 59 minutes ago still blocks, one made exactly 24 hours
            // ago does not. A creation time ahead of now blocks as well, as its hours are not
            // above zero.
            if (wholeHoursBetween(t->createdAt, context.now) < 24)
                return TutorialSaveBlock::activeAnnouncement;
        }
    }
    return TutorialSaveBlock::none;
}

QString tutorialSaveBlockText(TutorialSaveBlock block)
{
    // There is no default case, so a compiler can warn when a new block has no message. The return
    // after the switch covers values outside the enum.
    switch (block) {
    case TutorialSaveBlock::none:
        return {};
    case TutorialSaveBlock::titleRequired:
        return _tr("عنوان الشرح مطلوب", "Tutorial title is required");
    case TutorialSaveBlock::contentRequired:
        return _tr("المحتوى مطلوب", "Content is required");
    case TutorialSaveBlock::announcementTooLong:
        return _tr("محتوى الإعلان يجب أن لا يتجاوز 180 حرف", "Announcement text must be 180 chars or less");
    case TutorialSaveBlock::announcementLink:
        return _tr("روابط خارجية غير مسموحة في الإعلانات", "External links are not allowed in announcements");
    case TutorialSaveBlock::categoryMissing:
        return _tr("الرجاء اختيار القسم", "Please select a category");
    case TutorialSaveBlock::newsNotAllowed:
        return _tr("الأخبار مخصصة للمشرفين والمدير فقط", "News publishing is allowed for moderators and admins only");
    case TutorialSaveBlock::activeAnnouncement:
        return _tr("لديك إعلان فعّال بالفعل. يمكنك نشر إعلان جديد بعد 24 ساعة.",
                   "You already have an active announcement. You can post a new one after 24 hours.");
    }
    return {};
}

bool isFieldBlock(TutorialSaveBlock block)
{
    return block == TutorialSaveBlock::titleRequired || block == TutorialSaveBlock::contentRequired ||
           block == TutorialSaveBlock::announcementTooLong || block == TutorialSaveBlock::announcementLink;
}

std::vector<std::shared_ptr<TutorialPage>> buildTutorialPages(const QString &title, const QString &content,
                                                              const QStringList &images)
{
    std::vector<std::shared_ptr<TutorialPage>> pages;
    // value(0, ...) yields an empty string when there are no images, where at(0) would be out of
    // range.
    pages.push_back(std::make_shared<TutorialPage>(QStringLiteral("1"), title, content, 1, images.value(0, QString())));
    // Page n takes image n - 1: with images a, b, c the text page holds a, page 2 holds b and page
    // 3 holds c. With one image or none the loop does not run.
    for (int n = 2; n <= images.size(); ++n)
        pages.push_back(std::make_shared<TutorialPage>(
            QString::number(n), _tr("الصورة ", "Image ") + QString::number(n), QString(), n, images.at(n - 1)));
    return pages;
}

std::shared_ptr<Tutorial> buildTutorialRecord(const TutorialEditorInput &input, const TutorialSaveContext &context)
{
    auto t = std::make_shared<Tutorial>();
    // Null when creating. Wherever the record keeps something of the edited tutorial, this pointer
    // decides between the old value and a fresh one; the context owns the object and outlives the
    // call.
    const Tutorial *e = context.editing.get();
    t->id = e ? e->id : TutorialRating::generateId();
    t->title = input.title;
    t->description = input.title;
    t->pages = buildTutorialPages(input.title, input.content, input.images);
    t->category = input.category.value_or(QString());
    // An edit keeps the first author even when a moderator saves it. The user's own id is used for
    // new tutorials only, and "guest" when nobody is signed in.
    t->authorId = e ? e->authorId : (context.user ? context.user->id : QStringLiteral("guest"));
    t->authorName = e ? e->authorName : (context.user ? context.user->name : _tr("مستخدم", "User"));
    t->createdAt = e ? e->createdAt : context.now;
    t->updatedAt = context.now;
    t->isPublished = true;
    // Set for every author, whatever the role. The message after the save relies on the status of
    // the record handed to savedText, which may be pending, and not on this one.
    t->status = QStringLiteral("approved");
    t->rejectedReason = e ? e->rejectedReason : QString();
    t->thumbnailUrl = input.images.value(0, QString());
    // Only the first page's text travels to the server: without this a new tutorial's images would be
    // dropped there, while an update sends them.
    t->attachedImages = input.images;
    if (e) {
        t->viewCount = e->viewCount;
        t->averageRating = e->averageRating;
        t->totalRatings = e->totalRatings;
        // The editor shows none of these: an edit must not wipe them.
        t->tags = e->tags;
        t->isOfficial = e->isOfficial;
        t->isPinned = e->isPinned;
    }
    return t;
}

TutorialEditorInput editorInputOf(const Tutorial &t)
{
    TutorialEditorInput in;
    in.title = t.title;
    if (!t.pages.empty())
        in.content = t.pages.front()->content;
    // A saved record holds its images twice, on the pages and as attached images. tutorialImages
    // drops the repeats, so a record saved with a and b opens with a and b, and saving it again
    // does not double them.
    in.images = tutorialImages(t);
    in.category = t.category;
    return in;
}

bool editSendsBackToReview(const Tutorial *edited, bool isAdminOrModerator)
{
    // A null tutorial means a new one is being created, which has no published state to lose.
    return edited && edited->isApproved() && !isAdminOrModerator;
}

QString backToReviewText()
{
    return _tr("هذا الشرح منشور. حفظ التعديل يعيده إلى المراجعة، فيختفي من القائمة المنشورة حتى يوافق عليه مشرف.",
               "This tutorial is published. Saving your change sends it back to review: it leaves the published "
               "list until a moderator approves it.");
}

QString savedText(bool editing, const Tutorial &saved)
{
    if (saved.status == QLatin1String("pending")) {
        if (editing)
            return _tr("📝 أُرسل التعديل للمراجعة، ويعود الشرح إلى القائمة بعد موافقة المشرف",
                       "📝 Your change was sent for review; the tutorial returns to the list once a moderator "
                       "approves it");
        return _tr("📝 أُرسل الشرح للمراجعة، وسيظهر في قسم ", "📝 Sent for review: it will appear in ") + saved.category +
               _tr(" بعد موافقة المشرف", " once a moderator approves it");
    }
    if (editing)
        return _tr("تم تحديث الشرح بنجاح ✅", "Tutorial updated successfully ✅");
    return _tr("✅ تم نشر الشرح بنجاح! يمكنك مشاهدته في قسم ",
               "✅ Tutorial published successfully! You can view it in ") +
           saved.category;
}

std::optional<QString> keptCategory(const std::optional<QString> &openedWith)
{
    if (!openedWith)
        return std::nullopt;
    // The trimmed name is both tested and returned. An ordinary category gives nothing, as the
    // editor's list is expected to hold it already.
    const QString name = openedWith->trimmed();
    if (isAnnouncementCategory(name) || isNewsCategory(name))
        return name;
    return std::nullopt;
}

} // namespace orlumo
