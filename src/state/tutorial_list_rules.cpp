/*
 * Decides which tutorials a tab lists: the tab and the role choose the source list, the category
 * and the search narrow it, and the tab sets the sort order. The news and announcement tests are
 * keyword matches on the category name, and the filter, the button label and the posting rule all
 * rest on them. Nothing is stored between calls, and the lists passed in are left as they are.
 */
#include "state/tutorial_list_rules.h"

#include "utils/announcement_keywords.h"
#include "utils/text.h"

#include <algorithm>

namespace orlumo {

bool isNewsCategory(const QString &name)
{
    return containsAnyKeyword(name, newsKeywords());
}

bool isAnnouncementCategory(const QString &name)
{
    return containsAnyKeyword(name, announcementKeywords());
}

namespace {

bool hasStatus(const Tutorial &t, const QString &status)
{
    return t.status == status;
}

// lowered must already be in lower case: the fields are lowered here but the needle is not, so
// "Visa" would find nothing.
bool matchesSearch(const Tutorial &t, const QString &lowered)
{
    return t.title.toLower().contains(lowered) || t.description.toLower().contains(lowered) ||
           t.authorName.toLower().contains(lowered);
}

} // namespace

TutorialList filterTutorials(const TutorialLists &lists, const TutorialListQuery &query)
{
    TutorialList source;
    // The admin test comes before the moderator test, so someone with both roles sees the whole
    // pending list. A user with neither role who asks for the pending tab gets the published list.
    const bool onMine = query.tab == tutorial_tabs::mine;
    if (onMine) {
        for (const auto &t : lists.mine) {
            if (query.mineStatusFilter == QLatin1String("all") || hasStatus(*t, query.mineStatusFilter))
                source.push_back(t);
        }
    } else if (query.tab == tutorial_tabs::pending && query.isAdmin) {
        source = lists.pending;
    } else if (query.tab == tutorial_tabs::pending && query.isModerator) {
        for (const auto &t : lists.pending) {
            // An empty std::function throws when called, so a moderator without the callback gets
            // an empty list.
            if (query.canManageCategory && query.canManageCategory(t->category))
                source.push_back(t);
        }
    } else {
        source = lists.published;
    }

    TutorialList out;
    const QString lowered = query.searchQuery.trimmed().toLower();
    for (const auto &t : source) {
        // A chosen category has to match exactly, and it lifts the news and announcement
        // exclusion: picking a news category shows its tutorials on every tab.
        if (query.selectedCategory.isEmpty()) {
            // News and announcements have the home page; the author's own stay in her list, where
            // she reads why one was rejected and sends it again.
            if (!onMine && (isAnnouncementCategory(t->category) || isNewsCategory(t->category)))
                continue;
        } else if (t->category != query.selectedCategory) {
            continue;
        }
        if (!lowered.isEmpty() && !matchesSearch(*t, lowered))
            continue;
        out.push_back(t);
    }

    if (onMine) {
        std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
            // Rejected tutorials come first, as they wait for the author, and the latest update
            // leads within each group. One rejected on Monday therefore stands above one approved
            // on Tuesday.
            const bool ra = a->status == QLatin1String("rejected");
            const bool rb = b->status == QLatin1String("rejected");
            if (ra != rb)
                return ra;
            return a->updatedAt > b->updatedAt;
        });
    } else {
        std::stable_sort(out.begin(), out.end(),
                         [](const auto &a, const auto &b) { return a->createdAt > b->createdAt; });
    }
    return out;
}

TutorialCounts tutorialCounts(const TutorialLists &lists)
{
    TutorialCounts c;
    c.mine = int(lists.mine.size());
    // Rejected tutorials are part of mine as well: five of her own with two rejected give 5 and 2,
    // not 3 and 2.
    c.rejected = int(std::count_if(lists.mine.begin(), lists.mine.end(),
                                   [](const auto &t) { return t->status == QLatin1String("rejected"); }));
    c.pending = int(lists.pending.size());
    return c;
}

QString tutorialStatusLabel(const QString &status)
{
    if (status == QLatin1String("approved"))
        return _tr("معتمد", "Approved");
    if (status == QLatin1String("pending"))
        return _tr("معلق", "Pending");
    if (status == QLatin1String("rejected"))
        return _tr("مرفوض", "Rejected");
    if (status == QLatin1String("hidden"))
        return _tr("مخفي", "Hidden");
    // A status not known here is shown as it stands, so the label is not left blank.
    return status;
}

QString tutorialsEmptyText(const QString &tab, const QString &mineStatusFilter)
{
    // The status filter matters on this tab only. Elsewhere, and for "all", the general text below
    // is used.
    if (tab == tutorial_tabs::mine) {
        if (mineStatusFilter == QLatin1String("rejected"))
            return _tr("لا توجد شروحات مرفوضة حالياً", "No rejected tutorials right now");
        if (mineStatusFilter == QLatin1String("pending"))
            return _tr("لا توجد شروحات معلقة حالياً", "No pending tutorials right now");
        if (mineStatusFilter == QLatin1String("approved"))
            return _tr("لا توجد شروحات معتمدة حالياً", "No approved tutorials right now");
    }
    return _tr("لا توجد شروحات مطابقة", "No tutorials found");
}

QString newTutorialButtonText(const QString &selectedCategory)
{
    // Announcement is tested before news, so a name matching both sets gets the announcement
    // label, in line with mayPostInCategory.
    if (isAnnouncementCategory(selectedCategory))
        return _tr("إعلان جديد", "New Announcement");
    if (isNewsCategory(selectedCategory))
        return _tr("خبر جديد", "New News");
    return _tr("شرح جديد", "New Tutorial");
}

bool mayPostInCategory(const QString &category, bool isAdmin, bool isModerator)
{
    if (isNewsCategory(category) && !isAnnouncementCategory(category))
        return isAdmin || isModerator;
    return true;
}

} // namespace orlumo
