/*
 * Prepares data for moderating: it narrows tutorials to the categories someone manages, searches
 * and sorts the chosen list, sums a list up into totals and category shares, and turns a JSON
 * request into a card. The tutorial functions work on lists of shared pointers and return new
 * values, leaving their input unchanged. Reading a request tolerates absent members and unexpected
 * types by falling back to a default text.
 */
#include "state/tutorial_review_lists.h"

#include "utils/text.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace orlumo {
namespace {

// A member's text form: text as it is, a number or flag as written; nothing when absent or null.
std::optional<QString> textForm(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace

TutorialList tutorialsInManagedCategories(const TutorialList &list, const ManagesCategory &manages)
{
    TutorialList out;
    // Without a callback nothing counts as managed; calling an empty std::function would throw.
    if (!manages)
        return out;
    // Null entries are dropped here. moderatorVisibleList and tutorialAnalytics read through the
    // pointers without a test, so their lists must hold none.
    std::copy_if(list.begin(), list.end(), std::back_inserter(out),
                 [&](const std::shared_ptr<Tutorial> &t) { return t && manages(t->category); });
    return out;
}

TutorialList moderatorVisibleList(const ModeratorLists &lists, const QString &view, const QString &search)
{
    // A copy, so erasing and sorting below leave the caller's lists alone. Any view other than the
    // two named ones shows the managed list.
    TutorialList out = view == QLatin1String("pending")    ? lists.pending
                       : view == QLatin1String("rejected") ? lists.rejected
                                                           : lists.managed;
    if (!search.trimmed().isEmpty()) {
        const QString needle = search.toLower();
        std::erase_if(out, [&](const std::shared_ptr<Tutorial> &t) {
            return !t->title.toLower().contains(needle) && !t->description.toLower().contains(needle) &&
                   !t->authorName.toLower().contains(needle);
        });
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const std::shared_ptr<Tutorial> &a, const std::shared_ptr<Tutorial> &b) {
                         return a->createdAt > b->createdAt;
                     });
    return out;
}

TutorialAnalytics tutorialAnalytics(const TutorialList &all)
{
    TutorialAnalytics out;
    out.totalTutorials = int(all.size());
    double ratingSum = 0;
    for (const auto &t : all) {
        out.totalViews += t->viewCount;
        out.totalRatings += t->totalRatings;
        // Each tutorial weighs the same however many ratings it has: averages of 5.0 from one
        // rating and 3.0 from nine give 4.0.
        ratingSum += t->averageRating;
        // Categories are listed in the order they first appear. Their percentages wait until the
        // loop has finished, when the counts are final.
        auto found = std::find_if(out.categories.begin(), out.categories.end(),
                                  [&](const CategoryShare &s) { return s.category == t->category; });
        if (found == out.categories.end())
            out.categories.push_back({t->category, 1, 0});
        else
            ++found->count;
    }
    // Guards the divisions. With four tutorials, a category holding three gets 75.0 percent.
    if (!all.empty()) {
        out.averageRating = ratingSum / double(all.size());
        for (CategoryShare &share : out.categories)
            share.percent = double(share.count) / double(all.size()) * 100.0;
    }
    return out;
}

QString categoryShareText(const CategoryShare &share)
{
    // Only %1 and %2 are place markers; the last percent sign has no digit after it and stays as
    // text. A count of 3 at 75 percent reads "3 (75.0%)".
    return QStringLiteral("%1 (%2%)").arg(share.count).arg(share.percent, 0, 'f', 1);
}

TutorialRequestCard readTutorialRequest(const nlohmann::ordered_json &request)
{
    TutorialRequestCard card;
    if (const auto id = textForm(request, "id")) {
        bool ok = false;
        // Taking the text form first lets the number 42 and the text " 42 " give the same id.
        // Letters, fractions and values too large for 64 bits leave ok false.
        card.id = id->trimmed().toLongLong(&ok);
        // An id that is no whole number is not taken for request 0: such a request cannot be acted on.
        card.actionable = ok && card.id != 0;
        if (!ok)
            card.id = 0;
    }
    // The fallback covers an absent or null member only; an empty text in the request stays empty.
    card.title = textForm(request, "title").value_or(_tr("طلب بدون عنوان", "Untitled request"));
    card.description = textForm(request, "description").value_or(QString());
    card.category = textForm(request, "category").value_or(_tr("غير محدد", "Unspecified"));
    card.requesterName = textForm(request, "requester_name").value_or(_tr("مستخدم", "User"));
    return card;
}

} // namespace orlumo
