/*
 * Works out what the detail view shows as plain values, from the tutorial, its comments and the
 * user's permissions, and keeps no state between calls. The two picture functions read the same
 * sources, the pages' own images and the attached ones, and skip an attached image already seen,
 * so that a picture stored in both places appears once. Only applyReloadedTutorial changes what it
 * is given; shownPages copies a page before altering it.
 */
#include "state/tutorial_detail_rules.h"

#include "utils/text.h"

#include <QHash>

namespace orlumo {

bool showsManagementMenu(const TutorialPermissions &p)
{
    return p.canManage || p.canEdit || p.canApprove;
}

std::vector<TutorialMenuEntry> managementMenu(const TutorialPermissions &p, const Tutorial &t)
{
    // Entries are added in display order. Approve needs a tutorial that is not approved and pin
    // needs one that is, so the two never appear together: a user who may edit and approve gets
    // edit, reject, pin, delete for an approved tutorial, and edit, approve, reject, delete for
    // any other.
    std::vector<TutorialMenuEntry> out;
    const bool approved = t.status == QLatin1String("approved");
    if (p.canEdit)
        out.push_back({QStringLiteral("edit"), _tr("تعديل الشرح", "Edit tutorial")});
    if (p.canApprove && !approved)
        out.push_back({QStringLiteral("approve"), _tr("الموافقة على الشرح", "Approve tutorial")});
    if (p.canApprove)
        out.push_back({QStringLiteral("reject"), _tr("رفض الشرح", "Reject tutorial")});
    if (p.canApprove && approved)
        out.push_back({QStringLiteral("pin"),
                       t.isPinned ? _tr("إلغاء التثبيت", "Unpin tutorial") : _tr("تثبيت الشرح", "Pin tutorial")});
    if (p.canEdit)
        out.push_back({QStringLiteral("delete"), _tr("حذف الشرح", "Delete tutorial")});
    return out;
}

std::vector<CommentThread> commentThreads(const CommentList &all)
{
    // One pass to group the replies by parent: a thread of thousands must not cost its square.
    QHash<QString, CommentList> replies;
    for (const auto &r : all) {
        if (r->parentCommentId)
            replies[*r->parentCommentId].push_back(r);
    }
    std::vector<CommentThread> out;
    for (const auto &c : all) {
        if (c->parentCommentId)
            continue;
        // A comment without replies gets an empty list from value(). Replies keep the order they
        // have in all, since the first pass only appends.
        out.push_back(CommentThread{c, replies.value(c->id)});
    }
    return out;
}

QStringList tutorialImages(const Tutorial &t)
{
    QStringList images;
    for (const auto &page : t.pages) {
        if (!page->imageUrl.isEmpty())
            images << page->imageUrl;
    }
    for (const QString &attached : t.attachedImages) {
        // The check runs against the growing list, so an attached image listed twice is also added
        // once. Images repeated by the pages themselves are kept.
        if (!attached.isEmpty() && !images.contains(attached))
            images << attached;
    }
    return images;
}

std::vector<std::shared_ptr<TutorialPage>> shownPages(const Tutorial &t)
{
    std::vector<std::shared_ptr<TutorialPage>> pages;
    QStringList shown;
    for (const auto &page : t.pages) {
        pages.push_back(page);
        if (!page->imageUrl.isEmpty())
            shown << page->imageUrl;
    }
    int number = int(pages.size());
    for (const QString &attached : t.attachedImages) {
        if (attached.isEmpty() || shown.contains(attached))
            continue;
        shown << attached;
        // Holds at most once, since the first page then has a picture. For one text page and
        // attached a, b, c: a goes on page 1, b becomes page 2 and c page 3. Without any pages, a
        // becomes page 1 itself.
        if (!pages.empty() && pages.front()->imageUrl.isEmpty() && number == int(t.pages.size())) {
            // The first page takes the first picture, as the editor laid it out.
            auto first = std::make_shared<TutorialPage>(*pages.front());
            // Set on a copy, because the vector shares its page objects with the tutorial and
            // writing to the original would change the tutorial.
            first->imageUrl = attached;
            pages.front() = first;
            continue;
        }
        ++number;
        pages.push_back(std::make_shared<TutorialPage>(
            QString::number(number), _tr("الصورة ", "Image ") + QString::number(number), QString(), number, attached));
    }
    return pages;
}

std::shared_ptr<TutorialComment> replyTarget(const CommentList &all, const QString &id)
{
    for (const auto &c : all) {
        if (c->id == id)
            return c;
    }
    return all.empty() ? nullptr : all.front();
}

void applyReloadedTutorial(Tutorial &shown, const Tutorial &fresh)
{
    shown.title = fresh.title;
    shown.description = fresh.description;
    // fresh must be another object than shown, or this would empty the pages about to be copied.
    // Each page is then copied, so the two records share none.
    shown.pages.clear();
    for (const auto &page : fresh.pages)
        shown.pages.push_back(std::make_shared<TutorialPage>(*page));
    shown.category = fresh.category;
    shown.updatedAt = fresh.updatedAt;
    shown.status = fresh.status;
    shown.rejectedReason = fresh.rejectedReason;
    shown.approvedBy = fresh.approvedBy;
    shown.approvedAt = fresh.approvedAt;
    shown.thumbnailUrl = fresh.thumbnailUrl;
    shown.tags = fresh.tags;
    shown.attachedImages = fresh.attachedImages;
    shown.isPinned = fresh.isPinned;
    shown.isPublished = fresh.isPublished;
}

QString ratingWord(int stars)
{
    switch (stars) {
    case 1:
        return QStringLiteral("ضعيف جداً");
    case 2:
        return QStringLiteral("ضعيف");
    case 3:
        return QStringLiteral("متوسط");
    case 4:
        return QStringLiteral("جيد");
    case 5:
        return QStringLiteral("ممتاز");
    default:
        return {};
    }
}

QString currentRatingText(const Tutorial &t)
{
    if (t.totalRatings < 1)
        return {};
    return QStringLiteral("التقييم الحالي: ") + QString::number(t.averageRating, 'f', 1) + QStringLiteral("/5 (") +
           QString::number(t.totalRatings) + QStringLiteral(" تقييم)");
}

} // namespace orlumo
