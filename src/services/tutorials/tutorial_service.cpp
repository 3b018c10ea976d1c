/*
 * Keeps tutorials, comments and ratings in memory and in three boxes on disk, and brings them into
 * line with the server. initialize() loads the boxes, then asks for the lists; a refresh that gets
 * no reply leaves what was there. Tutorial writes go to the server before the lists and boxes
 * change, while ratings stay on the device and a refused comment is kept locally. Because
 * coroutines resume much later, many hold a copy of _alive and test it before touching members,
 * and the user's lists are also checked against who is signed in. changed() and commentsChanged()
 * tell the screens to redraw.
 */
#include "services/tutorials/tutorial_service.h"

#include "kovra/errors.h"
#include "models/user_permissions.h"
#include "models/user_role.h"
#include "services/attachments/attachment_sync_service.h"
#include "services/auth/auth_service.h"
#include "services/community/role_management_service.h"
#include "services/server/api_service.h"
#include "services/tutorials/image_service.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/box_opener.h"
#include "utils/logging.h"
#include "utils/record_dates.h"
#include "utils/text.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <map>

namespace orlumo {

using Json = nlohmann::ordered_json;

// The names identify the boxes on disk: openOrRecreate() builds the file name from the lower-cased
// box name, so a different name here would no longer find what is already stored.
const QString TutorialService::kTutorialsBox = QStringLiteral("tutorials");
const QString TutorialService::kCommentsBox = QStringLiteral("tutorial_comments");
const QString TutorialService::kRatingsBox = QStringLiteral("tutorial_ratings");

namespace {

// An exception_ptr can be read only by throwing it again. The pointer must not be null, which
// holds for the callers because they pass one they have just caught or tested.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Takes out all entries with this id and does nothing when there is none. A record lives on while
// another list or a box still shares it.
void eraseId(TutorialService::Tutorials &list, const QString &id)
{
    std::erase_if(list, [&](const TutorialService::TutorialPtr &t) { return t->id == id; });
}

// Gives the shared record itself, so a change made through the result shows in the list as well.
// Null when no entry has the id.
TutorialService::TutorialPtr firstWithId(const TutorialService::Tutorials &list, const QString &id)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto &t) { return t->id == id; });
    return it == list.end() ? nullptr : *it;
}

// The id of a create reply: text, or a whole number as its digits; nothing otherwise.
std::optional<QString> createdId(const Json &data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto id = data.find("id");
    if (id == data.end())
        return std::nullopt;
    if (id->is_string())
        return QString::fromStdString(id->get<std::string>());
    // A reply with the id 42 as a number gives "42", the same text form the records use. Any other
    // kind of value gives nothing, and createTutorial() then keeps the id the tutorial already
    // had.
    if (id->is_number_integer())
        return QString::number(id->get<qint64>());
    return std::nullopt;
}

// The text form of any value of a server map; nothing when absent or null.
std::optional<QString> textForm(const Json &map, const char *key)
{
    // For a value that is not an object find() also returns end(), so a malformed entry reads as
    // having no fields instead of throwing.
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    // Other kinds keep their JSON spelling, so true becomes "true" and 1.5 becomes "1.5".
    return QString::fromStdString(it->dump());
}

// The box, or the engine's error when it was never opened (initialize not run, or it failed).
template <typename T> const kovra::Box<T> &opened(const kovra::Box<T> &box)
{
    if (!box)
        throw kovra::KovraError(QStringLiteral("Box has not been opened."));
    return box;
}

// The key is the record's own id, so createTutorial() has to take over the server's id before it
// calls this; otherwise the entry would lie under an id the server does not know.
void putTutorial(const kovra::Box<Tutorial> &box, const TutorialService::TutorialPtr &t)
{
    opened(box).put(t->id, t);
}

} // namespace

TutorialService::TutorialService(TutorialServiceContext context, QObject *parent)
    : QObject(parent), _context(std::move(context))
{
    if (!_context.app)
        _context.app = &AppContext::current();
    if (!_context.engine)
        _context.engine = &kovra::Kovra::instance();
    // Made last, because it needs the engine and the clock that the lines above fill in when the
    // caller left them out.
    _opener = std::make_unique<BoxOpener>(*_context.engine, _context.app->clock(), this);
}

// The shared flag is cleared first: a coroutine that kept a copy of it and resumes later sees
// false and leaves the members alone. The opener goes before the boxes are closed, and the
// installed pointer is released at the end.
TutorialService::~TutorialService()
{
    *_alive = false;
    _opener.reset();
    closeQuietly(_tutorialsBox);
    closeQuietly(_commentsBox);
    closeQuietly(_ratingsBox);
    Installed<TutorialService>::release(this);
}

// A function supplied in the context has the last word, even when it answers that nobody is signed
// in. The auth service is asked only without one, and before it exists there is no user.
std::optional<User> TutorialService::currentUser() const
{
    if (_context.currentUser)
        return _context.currentUser();
    if (AuthService *auth = AuthService::instance())
        return auth->currentUser();
    return std::nullopt;
}

TutorialRoleView TutorialService::roles() const
{
    if (_context.roles)
        return _context.roles();
    // The application's role service, once start-up has made it.
    const RoleManagementService *service = RoleManagementService::instance();
    if (!service)
        return TutorialRoleView{};
    TutorialRoleView view;
    const std::shared_ptr<const UserPermissions> permissions = service->currentUserPermissions();
    // Permissions may be missing, in which case the role stays unset. The category names are
    // filled in either way, so categories() does not depend on the user having a role.
    view.role = permissions ? std::optional<QString>(roleName(permissions->role)) : std::nullopt;
    for (const auto &category : service->categories())
        view.categories << category->name; // the active ones, already sorted by name
    return view;
}

// Asked again after an await, with the id the request was made for. Signing out counts the same as
// a change of user: both give false, and the caller drops the reply before it reaches a list.
bool TutorialService::stillSignedIn(const QString &userId) const
{
    const std::optional<User> now = currentUser();
    if (now && now->id == userId)
        return true;
    // Someone else signed in while the list was on its way: it is not theirs.
    qCDebug(lcTutorials) << "a list fetched for the previous user is dropped";
    return false;
}

ApiService &TutorialService::api() const
{
    return _context.api ? *_context.api : ApiService::instance();
}

// Each type is tested on its own, so calling this again for the same engine registers nothing
// twice. It has to run before the boxes are opened. Pages have an adapter too, although no box
// holds them directly.
void registerTutorialAdapters(kovra::KovraImpl &engine)
{
    if (!engine.isAdapterRegistered(Tutorial::kTypeId))
        engine.registerAdapter(std::make_shared<TutorialAdapter>());
    if (!engine.isAdapterRegistered(TutorialPage::kTypeId))
        engine.registerAdapter(std::make_shared<TutorialPageAdapter>());
    if (!engine.isAdapterRegistered(TutorialComment::kTypeId))
        engine.registerAdapter(std::make_shared<TutorialCommentAdapter>());
    if (!engine.isAdapterRegistered(TutorialRating::kTypeId))
        engine.registerAdapter(std::make_shared<TutorialRatingAdapter>());
}

// ---- opening and loading

template <typename T> QCoro::Task<kovra::Box<T>> TutorialService::openOrRecreate(QString name, QString lost)
{
    // C++ does not allow co_await inside a catch block, so the error is carried out of the handler
    // here and the recovery with its second open happens below.
    std::exception_ptr failure;
    try {
        co_return co_await _opener->open<T>(name);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the box that cannot be read is given up; the others keep what they hold.
    qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في فتح صناديق الشروحات: ") + errorText(failure);
    kovra::KovraImpl &engine = *_context.engine;
    // Worked out before the deletion so that the log can still give the size of what is lost. The
    // box "tutorial_comments", for example, is looked up as "tutorial_comments.kovra" in the
    // engine's home folder.
    const QString file = engine.homePath().value_or(QString()) + u'/' + name.toLower() + QStringLiteral(".kovra");
    qCWarning(lcTutorials).noquote() << QStringLiteral("the unreadable box \"%1\" (%2 bytes) is made anew: %3")
                                            .arg(name)
                                            .arg(QFileInfo(file).size())
                                            .arg(lost);
    try {
        engine.deleteBoxFromDisk(name);
        qCWarning(lcTutorials).noquote() << QStringLiteral("تم حذف الصناديق المعطوبة وإعادة إنشائها");
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في حذف الصناديق المعطوبة: ") +
                                                QString::fromUtf8(e.what());
    }
    // Tried even when the deletion failed. An error from this second attempt is not caught here;
    // it passes through openBoxes() to loadCache(), which remembers it.
    co_return co_await _opener->open<T>(name);
}

// The boxes are opened one after another, so an error in one leaves the handles after it unset.
// That is the case opened() and the tests of _tutorialsBox elsewhere are there for.
QCoro::Task<> TutorialService::openBoxes()
{
    registerTutorialAdapters(*_context.engine);
    _tutorialsBox = co_await openOrRecreate<Tutorial>(
        kTutorialsBox, QStringLiteral("the cached tutorials are lost and come back with the next refresh"));
    _commentsBox = co_await openOrRecreate<TutorialComment>(
        kCommentsBox, QStringLiteral("the cached comments and the comments the server refused are lost"));
    _ratingsBox = co_await openOrRecreate<TutorialRating>(kRatingsBox,
                                                          QStringLiteral("the ratings made on this device are lost"));
}

// Loads the cache once, however many callers ask. The first one puts a latch in _cacheLoading and
// does the work; those arriving meanwhile wait for the latch. A failed load also counts as done
// and is not tried again: the error stays in _cacheFailure, where initialize() finds it.
QCoro::Task<> TutorialService::loadCache()
{
    if (cacheLoaded)
        co_return;
    if (_cacheLoading) {
        // Another caller is loading it: both go on once it is there.
        const Latch loading = *_cacheLoading;
        // Waiting goes through the local copy, because the loader empties _cacheLoading before it
        // sets the latch.
        co_await loading;
        co_return;
    }
    Latch done;
    _cacheLoading = done;
    try {
        co_await openBoxes();
        loadData();
    } catch (...) {
        _cacheFailure = std::current_exception();
    }
    // Both fields are settled before the latch is set, so a caller that resumes from it already
    // finds the cache marked as loaded and no load under way.
    cacheLoaded = true;
    _cacheLoading.reset();
    done.set();
    emit changed();
}

// The cached lists appear first, since loadCache() emits changed() before any server request
// starts. A server that does not answer is no exception: the refreshes return normally and the
// cache stays, so a start without a connection still shows tutorials. An exception empties the
// three cached lists in memory but not the boxes. initialized becomes true in both cases.
QCoro::Task<> TutorialService::initialize()
{
    co_await loadCache();
    std::exception_ptr failure = _cacheFailure;
    if (!failure) {
        try {
            // Each replaces its own list: together, a silent server holds the start once, not five times.
            auto published = refreshPublishedTutorials();
            auto mine = refreshMyTutorials();
            auto pending = refreshPendingModeration();
            auto rejected = refreshRejectedModeration();
            auto requests = refreshTutorialRequests();
            // QCoro tasks begin to run when they are called, so all five requests are already on
            // their way. Awaiting them in turn just collects the ends, and the wait is about that
            // of the slowest one, not the sum.
            co_await std::move(published);
            co_await std::move(mine);
            co_await std::move(pending);
            co_await std::move(rejected);
            co_await std::move(requests);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في تهيئة خدمة الشروحات: ") + errorText(failure);
        tutorials.clear();
        comments.clear();
        ratings.clear();
    }
    initialized = true;
    emit changed();
}

// refreshFailures holds an entry just for lists whose latest noted attempt failed, as a success
// removes the earlier text. The key is a list name such as "mine", or "comments:" followed by a
// tutorial id for one thread.
void TutorialService::noteRefresh(const QString &list, bool ok, const QString &problem)
{
    if (ok)
        refreshFailures.remove(list);
    else
        refreshFailures.insert(list,
                               problem.isEmpty() ? _tr("تعذر الاتصال بالخادم", "Could not reach the server") : problem);
}

// Fills the three lists with the records the boxes hold and puts the newest tutorials first; those
// with equal dates keep the order of the box. If reading any of them throws, all three are
// emptied, so a half-loaded cache is not shown.
void TutorialService::loadData()
{
    try {
        tutorials = _tutorialsBox.values();
        comments = _commentsBox.values();
        ratings = _ratingsBox.values();
        std::stable_sort(tutorials.begin(), tutorials.end(),
                         [](const TutorialPtr &a, const TutorialPtr &b) { return a->createdAt > b->createdAt; });
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في تحميل بيانات الشروحات: ") +
                                                QString::fromUtf8(e.what());
        tutorials.clear();
        comments.clear();
        ratings.clear();
    }
}

// ---- server lists

TutorialService::Tutorials TutorialService::dedupeById(const Tutorials &list)
{
    // Keeps one record for each trimmed id, in the place where that id first appeared, and drops
    // records without an id. A later record replaces an earlier one only when its last activity is
    // strictly newer. Given "7" from ten o'clock, "8", and "7 " from eleven, the result is the
    // eleven o'clock record followed by "8".
    Tutorials kept;
    std::map<QString, std::size_t> at;
    for (const TutorialPtr &t : list) {
        const QString key = t->id.trimmed();
        if (key.isEmpty())
            continue;
        const auto found = at.find(key);
        if (found == at.end()) {
            at.emplace(key, kept.size());
            kept.push_back(t);
        } else if (t->lastActivity() > kept[found->second]->lastActivity()) {
            kept[found->second] = t;
        }
    }
    return kept;
}

// The server's total counts entries not loaded yet, but it may lag behind what is held here, so
// the larger number wins. A total of 40 with 20 here gives 40, a total of 3 with 5 here gives 5,
// and without a total the local count is used.
qint64 TutorialService::realCount(const QString &list, std::size_t here) const
{
    const ListExtent e = _extents.value(list);
    return e.total ? std::max<qint64>(*e.total, qint64(here)) : qint64(here);
}

// Asks for one page after another, at offsets 0, kPageSize, twice kPageSize and so on, and joins
// them into one list. Nothing is returned only when the very first page fails, which callers take
// as "keep the old list". When a later page fails, the pages that came are returned with complete
// set to false.
QCoro::Task<std::optional<TutorialService::Fetched>> TutorialService::fetchPages(PageFetch fetch, int maxPages,
                                                                                 QString *problem)
{
    Fetched out;
    QSet<QString> seen;
    for (int n = 0; n < maxPages; ++n) {
        auto page = co_await fetch(n * kPageSize, problem);
        if (!page) {
            if (n == 0)
                co_return std::nullopt;
            // What came stays; the rest is missing.
            out.extent.complete = false;
            co_return out;
        }
        ++out.pages;
        int fresh = 0;
        for (TutorialPtr &t : page->tutorials) {
            // With paging by offset an entry can move onto the next page when the server's list
            // grows between two requests, so an id already taken is passed over.
            if (seen.contains(t->id))
                continue;
            seen.insert(t->id);
            out.items.push_back(std::move(t));
            ++fresh;
        }
        if (page->total)
            out.extent.total = page->total;
        // Counts the entries up to the end of this page. With a page size of 50, the second page
        // (n is 1) holding 50 entries reaches 100; if the total is 100, the list is complete and
        // no empty third page is requested.
        const qint64 reached = qint64(n) * kPageSize + qint64(page->tutorials.size());
        if (page->tutorials.size() < std::size_t(kPageSize) || (page->total && reached >= *page->total)) {
            out.extent.complete = true;
            co_return out;
        }
        // A server that does not page sends its first page again: the rest cannot be had.
        if (fresh == 0)
            break;
    }
    // Reached after maxPages full pages, or when a page brought nothing new. In both cases the
    // server may hold more than was fetched.
    out.extent.complete = false;
    co_return out;
}

// Puts the average of the ratings made on this device in place of the server's figures; a tutorial
// without a local rating keeps what it came with. The ratings are summed in one pass before the
// list is walked, so a long list does not search them again for each entry. Ratings of 4 and 5 for
// one tutorial give an average of 4.5 and a count of 2. The method is const, yet the shared
// records in the list do change.
void TutorialService::applyLocalRatings(const Tutorials &list) const
{
    if (ratings.empty())
        return;
    QHash<QString, std::pair<double, qint64>> local;
    for (const RatingPtr &r : ratings) {
        // A tutorial seen for the first time gets a new entry that starts at zero for both sum and
        // count.
        auto &[sum, count] = local[r->tutorialId];
        sum += double(r->rating);
        ++count;
    }
    for (const TutorialPtr &t : list) {
        const auto it = local.constFind(t->id);
        if (it == local.cend())
            continue;
        t->averageRating = it->first / double(it->second);
        t->totalRatings = it->second;
    }
}

QCoro::Task<> TutorialService::refreshPublishedTutorials()
{
    QString problem;
    // As many pages as the person had scrolled through, so that her place stays.
    const int pages = std::clamp(_publishedPages, 1, kMaxPages);
    // This copy keeps the flag itself alive after the service is gone. Reading it after the await
    // therefore touches no member, which is why the test comes before anything else.
    const std::shared_ptr<bool> alive = _alive;
    // The task is held in a local and awaited separately, for the reason the image loader gives
    // about temporaries with captures. problem lives in this coroutine, so the pointer to it stays
    // valid until the fetch ends.
    auto fetching = fetchPages(
        [this](int offset, QString *why) {
            TutorialPageQuery q;
            q.offset = offset;
            return getTutorialsPage(api(), q, why);
        },
        pages, &problem);
    const std::optional<Fetched> reply = co_await std::move(fetching);
    if (!*alive)
        co_return;
    noteRefresh(QStringLiteral("published"), reply.has_value(), problem);
    if (!reply) {
        qCWarning(lcTutorials).noquote() << "the tutorials could not be fetched; the cached ones stay";
        co_return;
    }
    try {
        Tutorials fresh = dedupeById(reply->items);
        applyLocalRatings(fresh);
        qCDebug(lcTutorials).noquote() << QStringLiteral("📊 Server tutorials: %1").arg(reply->items.size());
        tutorials = fresh;
        // Counts the pages that really came. If three were asked for and the third failed, this
        // becomes 2, and loadMorePublished() goes on at the offset of the third page.
        _publishedPages = std::max(1, reply->pages);
        _extents.insert(QStringLiteral("published"), reply->extent);
        // The box is unset when opening it failed; the list in memory is then still refreshed and
        // just not saved.
        if (_tutorialsBox) {
            // Only what the server no longer lists is deleted, then the list is written in one go.
            QSet<QString> ids;
            std::vector<std::pair<kovra::Key, TutorialPtr>> entries;
            entries.reserve(fresh.size());
            for (const TutorialPtr &t : fresh) {
                ids.insert(t->id);
                entries.emplace_back(t->id, t);
            }
            std::vector<kovra::Key> stale;
            for (const kovra::Key &key : _tutorialsBox.keys()) {
                if (!ids.contains(key.toString()))
                    stale.push_back(key);
            }
            _tutorialsBox.deleteAll(stale);
            _tutorialsBox.putAll(entries);
        }
        qCDebug(lcTutorials).noquote()
            << QStringLiteral("✅ Total tutorials after server sync: %1").arg(tutorials.size());
        emit changed();
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في مزامنة الشروحات: ") + QString::fromUtf8(e.what());
    }
}

// Runs a search on the server beside the published list. Its results live in _query, so neither
// tutorials nor the box is touched, and clearing both terms returns to the untouched list. Terms
// that are already loading or have arrived are not sent again.
QCoro::Task<> TutorialService::queryPublished(QString search, QString category)
{
    search = search.trimmed();
    if (search.isEmpty() && category.isEmpty()) {
        const bool had = !_query.search.isEmpty() || !_query.category.isEmpty();
        _query = PublishedQuery{};
        // Raised here too, so that the reply to a search still on its way no longer matches and
        // cannot bring the cleared search back.
        ++_queryGeneration;
        // The screens go back to the published list itself (and page it from where the reader is).
        if (had)
            emit changed();
        co_return;
    }
    if (_query.matches(search, category) && (_query.arrived || _query.loading))
        co_return;
    // Each search takes a new number and compares it once its reply is there. If "vi" took 5 and
    // "visa" then took 6, the late reply for 5 finds 6 and is dropped, whatever order the two
    // replies arrive in.
    const int generation = ++_queryGeneration;
    _query = PublishedQuery{};
    _query.search = search;
    _query.category = category;
    _query.loading = true;
    emit changed();
    TutorialPageQuery q;
    q.search = search;
    q.category = category;
    const std::shared_ptr<bool> alive = _alive;
    const auto page = co_await getTutorialsPage(api(), q);
    // A later search took its place meanwhile.
    if (!*alive || generation != _queryGeneration)
        co_return;
    _query.loading = false;
    // Set with or without an answer, as it means that the waiting is over. unanswered tells a
    // failed search from one that found nothing.
    _query.arrived = true;
    if (page) {
        _query.items = dedupeById(page->tutorials);
        applyLocalRatings(_query.items);
        _query.pages = 1;
        _query.extent.total = page->total;
        _query.extent.complete = page->tutorials.size() < std::size_t(kPageSize) ||
                                 (page->total && qint64(page->tutorials.size()) >= *page->total);
    } else {
        // Unanswered: what is here is all the search has.
        _query.extent.complete = false;
        _query.unanswered = true;
    }
    emit changed();
}

// Adds one more page to the list being shown: the search result while a search is set, otherwise
// the published list. One request runs at a time, guarded by _loadingMore, and nothing is asked
// while the search's first page is loading, when the list is complete or when kMaxPages is
// reached.
QCoro::Task<> TutorialService::loadMorePublished()
{
    const bool onQuery = !_query.search.isEmpty() || !_query.category.isEmpty();
    const ListExtent e = onQuery ? _query.extent : _extents.value(QStringLiteral("published"));
    // Only a server that pages can give more; one that does not would send its first page again.
    if (e.complete || !e.serverPages() || _loadingMore || _query.loading)
        co_return;
    const int pages = onQuery ? _query.pages : _publishedPages;
    if (pages >= kMaxPages)
        co_return;
    _loadingMore = true;
    const int generation = _queryGeneration;
    TutorialPageQuery q;
    // The offset counts pages asked for, not entries kept. After two pages it is twice kPageSize
    // even if some entries were dropped as duplicates, so no part of the server's list is skipped.
    q.offset = pages * kPageSize;
    if (onQuery) {
        q.search = _query.search;
        q.category = _query.category;
    }
    const std::shared_ptr<bool> alive = _alive;
    const auto page = co_await getTutorialsPage(api(), q);
    if (!*alive)
        co_return;
    // Cleared ahead of the tests below, so a failed or outdated page does not block the next
    // request.
    _loadingMore = false;
    // The generation matters only for a page of a search. A page of the published list stays
    // usable when a search was started meanwhile, since it belongs to tutorials either way.
    if (!page || (onQuery && generation != _queryGeneration)) {
        emit changed();
        co_return;
    }
    // Chosen after the await, because a refresh or a new search may have replaced the contents
    // during the wait. The ids known are gathered from the list as it is now, trimmed as
    // dedupeById() does.
    Tutorials &list = onQuery ? _query.items : tutorials;
    QSet<QString> known;
    for (const TutorialPtr &t : list)
        known.insert(t->id.trimmed());
    std::vector<std::pair<kovra::Key, TutorialPtr>> added;
    for (const TutorialPtr &t : page->tutorials) {
        const QString key = t->id.trimmed();
        if (key.isEmpty() || known.contains(key))
            continue;
        known.insert(key);
        list.push_back(t);
        added.emplace_back(t->id, t);
    }
    applyLocalRatings(list);
    ListExtent next;
    next.total = page->total;
    // The same end test as in fetchPages(), reckoned in whole pages with the one just added.
    next.complete = page->tutorials.size() < std::size_t(kPageSize) ||
                    (page->total && qint64(pages + 1) * kPageSize >= *page->total);
    if (onQuery) {
        _query.pages = pages + 1;
        _query.extent = next;
    } else {
        // The new entries of the published list go to the box as well, without rewriting the older
        // ones. Search results stay in memory.
        _publishedPages = pages + 1;
        _extents.insert(QStringLiteral("published"), next);
        try {
            if (_tutorialsBox && !added.empty())
                _tutorialsBox.putAll(added);
        } catch (const std::exception &e) {
            qCWarning(lcTutorials).noquote()
                << QStringLiteral("خطأ في مزامنة الشروحات: ") + QString::fromUtf8(e.what());
        }
    }
    emit changed();
}

// Chooses the request that fits the list name: "mine" asks for the user's own tutorials,
// "rejected" for the refused ones, and any other name for the pending ones. The functions capture
// the client and the user id by value instead of the service, and fetchPages() calls them with the
// offset of each page.
QCoro::Task<std::optional<TutorialService::Fetched>> TutorialService::fetchUserList(QString list, QString userId,
                                                                                    QString *problem)
{
    ApiService *client = &api();
    PageFetch fetch;
    if (list == QLatin1String("mine")) {
        fetch = [client, userId](int offset, QString *why) {
            TutorialPageQuery q;
            q.offset = offset;
            return getMyTutorialsPage(*client, userId, q, why);
        };
    } else {
        const QString status =
            list == QLatin1String("rejected") ? QStringLiteral("rejected") : QStringLiteral("pending");
        fetch = [client, userId, status](int offset, QString *why) {
            TutorialPageQuery q;
            q.offset = offset;
            return getPendingTutorialsPage(*client, userId, status, q, why);
        };
    }
    co_return co_await fetchPages(std::move(fetch), kMaxPages, problem);
}

QCoro::Task<> TutorialService::refreshMyTutorials()
{
    const std::optional<User> user = currentUser();
    if (!user) {
        qCDebug(lcTutorials) << "❌ No current user found for refreshMyTutorials";
        co_return;
    }
    QString problem;
    const std::shared_ptr<bool> alive = _alive;
    auto fetching = fetchUserList(QStringLiteral("mine"), user->id, &problem);
    const auto reply = co_await std::move(fetching);
    // The order counts: stillSignedIn() reads members, so the flag has to be tested first. A reply
    // that came for an earlier user is dropped before noteRefresh(), so its failure is not
    // recorded for the new user either.
    if (!*alive || !stillSignedIn(user->id))
        co_return;
    noteRefresh(QStringLiteral("mine"), reply.has_value(), problem);
    if (!reply) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ خطأ في جلب شروحات المستخدم: ") +
                                                QStringLiteral("the list is kept as it was");
        co_return;
    }
    myTutorials = dedupeById(reply->items);
    applyLocalRatings(myTutorials);
    _extents.insert(QStringLiteral("mine"), reply->extent);
    const auto approved =
        std::count_if(myTutorials.begin(), myTutorials.end(), [](const auto &t) { return t->isApproved(); });
    qCDebug(lcTutorials).noquote() << QStringLiteral("my tutorials: %1 fetched, %2 kept, %3 approved, %4 not approved")
                                          .arg(reply->items.size())
                                          .arg(myTutorials.size())
                                          .arg(approved)
                                          .arg(qsizetype(myTutorials.size()) - approved);
    emit changed();
}

QCoro::Task<> TutorialService::refreshPendingModeration()
{
    const std::optional<User> user = currentUser();
    if (!user)
        co_return;
    QString problem;
    const std::shared_ptr<bool> alive = _alive;
    auto fetching = fetchUserList(QStringLiteral("pending"), user->id, &problem);
    const auto reply = co_await std::move(fetching);
    if (!*alive || !stillSignedIn(user->id))
        co_return;
    noteRefresh(QStringLiteral("pending"), reply.has_value(), problem);
    if (!reply) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في جلب الشروحات المعلقة: the list is kept");
        co_return;
    }
    // Kept in the order the server sent, without going through dedupeById(); fetchPages() has
    // already passed over repeated ids.
    pendingModeration = reply->items;
    applyLocalRatings(pendingModeration);
    _extents.insert(QStringLiteral("pending"), reply->extent);
    emit changed();
}

QCoro::Task<> TutorialService::refreshRejectedModeration()
{
    const std::optional<User> user = currentUser();
    if (!user)
        co_return;
    const std::shared_ptr<bool> alive = _alive;
    // No problem text is asked for, as this list is not entered in refreshFailures. A failure
    // shows up in the log, and the list keeps its contents.
    auto fetching = fetchUserList(QStringLiteral("rejected"), user->id, nullptr);
    const auto reply = co_await std::move(fetching);
    if (!*alive || !stillSignedIn(user->id))
        co_return;
    if (!reply) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في جلب الشروحات المرفوضة: the list is kept");
        co_return;
    }
    rejectedModeration = reply->items;
    _extents.insert(QStringLiteral("rejected"), reply->extent);
    emit changed();
}

QCoro::Task<> TutorialService::refreshTutorialRequests()
{
    const std::optional<User> user = currentUser();
    if (!user)
        co_return;
    const TutorialRoleView view = roles();
    // Where no role service exists the question is left to the server. Otherwise the role has to
    // be admin or moderator; an unset role does not qualify.
    const bool mayRead =
        !view.serviceExists ||
        (view.role && (*view.role == QLatin1String("admin") || *view.role == QLatin1String("moderator")));
    if (!mayRead) {
        // Requests loaded while the user still had the right to read them must not stay behind
        // once the role has changed.
        tutorialRequests.clear();
        co_return;
    }
    const auto reply = co_await api().getTutorialRequests(user->id);
    if (!stillSignedIn(user->id))
        co_return;
    if (!reply) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في جلب طلبات الشرح: the list is kept");
        co_return;
    }
    // Replaced as a whole, with no merging, so requests the server no longer lists disappear here
    // too.
    tutorialRequests = *reply;
    emit changed();
}

TutorialService::Tutorials TutorialService::publishedTutorials() const
{
    // The filter is needed because tutorials also holds records that are not approved:
    // createTutorial() adds one that may still await moderation, and rejectTutorial() changes the
    // status of a record without taking it out. The records in the result are shared with the
    // list, not copied.
    Tutorials out;
    std::copy_if(tutorials.begin(), tutorials.end(), std::back_inserter(out),
                 [](const TutorialPtr &t) { return t->isApproved(); });
    return out;
}

const QStringList &TutorialService::builtInCategories()
{
    static const QStringList names{
        QStringLiteral("الإقامات"),      QStringLiteral("الرخص التجارية"),  QStringLiteral("السجلات التجارية"),
        QStringLiteral("الاقتراحات"),    QStringLiteral("مشاكل وحلول"),     QStringLiteral("الضرائب والزكاة"),
        QStringLiteral("التأمينات"),     QStringLiteral("الجوازات"),        QStringLiteral("الأحوال المدنية"),
        QStringLiteral("العمل والعمال"), QStringLiteral("التراخيص الصحية"), QStringLiteral("تراخيص البناء"),
        QStringLiteral("وزارة التجارة"), QStringLiteral("الموارد البشرية"), QStringLiteral("غرامات ومخالفات"),
        QStringLiteral("أخرى"),
    };
    return names;
}

// The role service's categories win when it has any. An empty answer, such as before they are
// loaded, falls back to the built-in names, so the result is not empty.
QStringList TutorialService::categories() const
{
    const TutorialRoleView view = roles();
    if (view.serviceExists && !view.categories.isEmpty())
        return view.categories;
    return builtInCategories();
}

// At most five approved tutorials, most viewed first; those with equal views keep their order in
// the list. Sorting works on the fresh vector from publishedTutorials(), so the order of tutorials
// itself does not change.
TutorialService::Tutorials TutorialService::getPopularTutorials() const
{
    Tutorials list = publishedTutorials();
    std::stable_sort(list.begin(), list.end(),
                     [](const TutorialPtr &a, const TutorialPtr &b) { return a->viewCount > b->viewCount; });
    if (list.size() > 5)
        list.resize(5);
    return list;
}

// ---- writes

QCoro::Task<bool> TutorialService::createTutorial(TutorialPtr tutorial, CancelToken cancel)
{
    // lastMessage belongs to the latest write: it is emptied at the start, and after a false
    // result it holds the text to show. The record passed in is also changed along the way, as it
    // takes over the server's id and status.
    lastMessage.clear();
    qCDebug(lcTutorials).noquote() << QStringLiteral("creating \"%1\" in %2 (%3, published %4)")
                                          .arg(tutorial->title, tutorial->category, tutorial->status)
                                          .arg(tutorial->isPublished);
    TutorialWriteResult result = co_await api().createTutorial(tutorial, cancel);
    // A status of 0 stands for a request that got no answer. A refusal from the server is final
    // and is not looked up, and neither is a request the user cancelled.
    if (!result.success && result.statusCode == 0 && !cancel.isCancelled()) {
        // The reply may be what was lost, not the tutorial: the server is asked before it is called a
        // failure. Its id is the client's, so a try again would find it too.
        const auto found = co_await lookUpTutorial(api(), tutorial->id, tutorial->authorId);
        // Author and title are compared as well, so that a different tutorial found under the same
        // id is not taken for this one.
        if (found && *found && (*found)->authorId == tutorial->authorId && (*found)->title == tutorial->title) {
            qCDebug(lcTutorials) << "the create went unanswered but the tutorial arrived";
            result.success = true;
            // Built in the shape of an ordinary create reply, so the steps below treat both cases
            // alike.
            result.data = Json{{"id", (*found)->id.toStdString()}, {"status", (*found)->status.toStdString()}};
        }
    }
    if (!result.success) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ فشل إنشاء الشرح على السيرفر، لن يتم حفظه محلياً");
        lastMessage = result.message.isEmpty() ? QStringLiteral("فشل إنشاء الشرح على السيرفر") : result.message;
        emit changed();
        co_return false;
    }
    if (const auto id = createdId(result.data); id && *id != tutorial->id) {
        qCDebug(lcTutorials).noquote() << QStringLiteral("🔄 تحديث ID من ") + tutorial->id + QStringLiteral(" إلى ") +
                                              *id + QStringLiteral(" بعد الإنشاء");
        // Has to happen before the box write and the search in the lists, which both go by
        // tutorial->id. Later updates and deletions then name the id the server knows.
        tutorial->id = *id;
    }
    // The server decides the status (a plain user's tutorial waits for moderation).
    if (result.data.is_object()) {
        const auto status = result.data.find("status");
        if (status != result.data.end() && status->is_string()) {
            tutorial->status = QString::fromStdString(status->get<std::string>());
            // Worked out again from the status just taken, so the two do not drift apart.
            tutorial->isPublished = tutorial->isApproved();
        }
    }
    putTutorial(_tutorialsBox, tutorial);
    // A record already in a list is replaced where it stands. A new one goes to the front, which
    // is where the newest belongs.
    for (Tutorials *list : {&tutorials, &myTutorials}) {
        const auto it = std::find_if(list->begin(), list->end(), [&](const auto &t) { return t->id == tutorial->id; });
        if (it != list->end())
            *it = tutorial;
        else
            list->insert(list->begin(), tutorial);
    }
    emit changed();
    qCDebug(lcTutorials) << "✅ Tutorial saved locally after server success";
    // Swaps the local entry for the server's own record when it answers. If it does not, the entry
    // inserted above remains, and the result is true in any case because the create itself
    // succeeded.
    co_await refreshMyTutorials();
    co_return true;
}

QCoro::Task<bool> TutorialService::updateTutorial(TutorialPtr tutorial, CancelToken cancel)
{
    lastMessage.clear();
    tutorial->updatedAt = nowDateTime();
    const std::optional<User> user = currentUser();
    // The server is told who makes the change. Without a signed-in user the tutorial's author
    // stands in.
    const QString userId = user ? user->id : tutorial->authorId;
    TutorialWriteResult result = co_await api().updateTutorialDetailed(tutorial, userId, cancel);
    if (!result.success && result.statusCode >= 500 && !cancel.isCancelled()) {
        // The change may have arrived though its reply did not: the server's copy says.
        const auto found = co_await lookUpTutorial(api(), tutorial->id, userId);
        // Finding the tutorial proves nothing here, as it existed before the update. Title,
        // content and category all have to equal what was sent before the change counts as
        // arrived.
        if (found && *found && (*found)->title == tutorial->title &&
            (*found)->contentText() == tutorial->contentText() && (*found)->category == tutorial->category) {
            qCDebug(lcTutorials) << "the update went unanswered but the change arrived";
            result.success = true;
            result.data = Json{{"id", (*found)->id.toStdString()}, {"status", (*found)->status.toStdString()}};
        }
    }
    if (!result.success) {
        lastMessage = result.message.isEmpty() ? QStringLiteral("فشل تحديث الشرح على السيرفر") : result.message;
        co_return false;
    }
    // The server may send a changed tutorial back to review.
    if (result.data.is_object()) {
        const auto status = result.data.find("status");
        if (status != result.data.end() && status->is_string()) {
            tutorial->status = QString::fromStdString(status->get<std::string>());
            tutorial->isPublished = tutorial->isApproved();
        }
    }
    // The lists and the box are not written directly; these refreshes bring the change in. All
    // four are asked because a new status can move a tutorial from one list to another. Their
    // failures do not turn the result into false.
    co_await refreshMyTutorials();
    co_await refreshPublishedTutorials();
    co_await refreshPendingModeration();
    co_await refreshRejectedModeration();
    co_return true;
}

// Turns a page's images into locations the server can keep. Addresses pass through unchanged,
// files are sent and replaced by the address they received, and the order stays the same: an
// address followed by "x.jpg" comes back as that address followed by the one for x.jpg. The first
// image that fails ends the whole call with no list, and lastMessage says why, so a caller does
// not save a tutorial with half of its pictures.
QCoro::Task<std::optional<QStringList>> TutorialService::uploadImages(QStringList images, CancelToken cancel)
{
    const std::optional<User> user = currentUser();
    const QString userId = user ? user->id : QStringLiteral("guest");
    QStringList out;
    for (const QString &location : images) {
        if (ImageService::isWebLocation(location)) {
            out << location;
            continue;
        }
        const std::optional<QString> file = ImageService::readableFile(location);
        // readableFile() also gives nothing for a file outside the image folder. Such a location
        // is reported as not found and its contents are not sent.
        if (!file) {
            lastMessage = _tr("الصورة غير موجودة: ", "Picture not found: ") + QFileInfo(location).fileName();
            co_return std::nullopt;
        }
        // Tested again for each file, so a cancel that arrives between two uploads stops the next
        // one before it starts.
        if (cancel.isCancelled()) {
            lastMessage = _tr("أُلغي الطلب", "The request was cancelled");
            co_return std::nullopt;
        }
        // A sending that may be stopped has a client of its own.
        std::shared_ptr<HttpClient> client;
        if (cancel.canCancel()) {
            client = api().newPinnedClient();
            // The cancel callback may stay registered after this upload has ended. A weak pointer
            // lets the client go at that point, and a late cancel then does nothing.
            std::weak_ptr<HttpClient> held = client;
            cancel.onCancel([held] {
                if (auto c = held.lock())
                    c->stopAll();
            });
        }
        std::optional<QString> address;
        // An uploader supplied in the context is used before the installed transfer service. With
        // neither of them address stays empty, and the test below reports that the picture could
        // not be sent.
        if (_context.uploadImage) {
            auto sending = _context.uploadImage(*file, userId, client);
            address = co_await std::move(sending);
        } else if (AttachmentSyncService *transfer = AttachmentSyncService::instance()) {
            auto sending = transfer->uploadCheckedFile(QString::fromLatin1(kImagesUploadId), *file,
                                                       QStringLiteral("company"), userId, client);
            address = co_await std::move(sending);
        }
        // Only an https address is ever read back, on this machine or another.
        if (!address || !ImageService::fetchableAddress(*address)) {
            lastMessage = cancel.isCancelled()
                              ? _tr("أُلغي الطلب", "The request was cancelled")
                              : _tr("تعذر رفع الصورة إلى الخادم", "A picture could not be sent to the server");
            co_return std::nullopt;
        }
        out << *address;
    }
    co_return out;
}

// An error from the box is logged and does not stop the lists from being cleaned, so the tutorial
// leaves the screens even when the disk write fails. An id that is not held is no error.
void TutorialService::removeLocally(const QString &id)
{
    try {
        if (_tutorialsBox)
            _tutorialsBox.deleteKey(id);
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("⚠️ خطأ في الحذف من _tutorialsBox: ") +
                                                QString::fromUtf8(e.what());
    }
    eraseId(tutorials, id);
    eraseId(myTutorials, id);
    eraseId(pendingModeration, id);
}

QCoro::Task<bool> TutorialService::deleteTutorial(QString id)
{
    const std::optional<User> user = currentUser();
    if (!user) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ deleteTutorial: المستخدم غير مسجل");
        co_return false;
    }
    const TutorialWriteResult result = co_await api().deleteTutorial(id, user->id);
    if (!result.success && result.statusCode != 404) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ فشل حذف الشرح من السيرفر: ") + result.message;
        co_return false;
    }
    // A tutorial the server does not know is already gone there: it goes here too, and is never sent
    // back to the server.
    if (!result.success)
        qCDebug(lcTutorials).noquote() << QStringLiteral("the server no longer has tutorial %1; removed here").arg(id);
    // Done before the refreshes, so the tutorial is gone here even when they get no answer.
    removeLocally(id);
    co_await refreshMyTutorials();
    co_await refreshPublishedTutorials();
    emit changed();
    co_return true;
}

// Takes a tutorial out of the review lists ahead of the server's answer. The stored total goes
// down with it, since realCount() takes the larger of the total and the list: with a total of 12
// and the tutorial removed, it would otherwise still say 12 instead of 11. A list that did not
// hold the id keeps its total, and changed() is emitted once at most.
void TutorialService::dropFromReview(const QString &id)
{
    bool dropped = false;
    for (const auto &[name, list] : {std::pair{QStringLiteral("pending"), &pendingModeration},
                                     std::pair{QStringLiteral("rejected"), &rejectedModeration}}) {
        const std::size_t before = list->size();
        eraseId(*list, id);
        if (list->size() == before)
            continue;
        dropped = true;
        auto it = _extents.find(name);
        // The test for more than zero keeps a total that lags behind the list from turning
        // negative.
        if (it != _extents.end() && it->total && *it->total > 0)
            *it->total -= 1;
    }
    if (dropped)
        emit changed();
}

// Nothing changes locally until the server has accepted. Then the review lists and the cached
// record are updated at once, and the three refreshes replace them with what the server holds.
QCoro::Task<bool> TutorialService::approveTutorial(QString id)
{
    const std::optional<User> user = currentUser();
    if (!user) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ approveTutorial: المستخدم غير مسجل");
        co_return false;
    }
    const bool accepted = co_await api().moderateTutorial(QStringLiteral("approve"), id, user->id);
    if (!accepted)
        co_return false;
    // The reviewer's next tutorial takes its place at once; the lists follow from the server.
    dropFromReview(id);
    // Applies just when the main list already holds the tutorial. Setting the record and saving it
    // here keeps the approval visible if the refreshes below go unanswered; a tutorial not held
    // yet arrives with them.
    if (const TutorialPtr t = firstWithId(tutorials, id)) {
        t->status = QStringLiteral("approved");
        t->approvedBy = user->id;
        t->approvedAt = nowDateTime();
        if (_tutorialsBox)
            _tutorialsBox.put(id, t);
    }
    co_await refreshPendingModeration();
    co_await refreshRejectedModeration();
    co_await refreshPublishedTutorials();
    emit changed();
    co_return true;
}

QCoro::Task<bool> TutorialService::rejectTutorial(QString id, QString reason)
{
    const std::optional<User> user = currentUser();
    if (!user) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("❌ rejectTutorial: المستخدم غير مسجل");
        co_return false;
    }
    const bool accepted = co_await api().moderateTutorial(QStringLiteral("reject"), id, user->id, reason);
    if (!accepted)
        co_return false;
    eraseId(pendingModeration, id);
    // The same reckoning as in dropFromReview(), for the pending list alone.
    if (auto it = _extents.find(QStringLiteral("pending")); it != _extents.end() && it->total && *it->total > 0)
        *it->total -= 1;
    emit changed();
    // The cached record takes the status and the reason right away and the box stores both, so
    // they do not depend on the refreshes being answered.
    if (const TutorialPtr t = firstWithId(tutorials, id)) {
        t->status = QStringLiteral("rejected");
        t->rejectedReason = reason;
        if (_tutorialsBox)
            _tutorialsBox.put(id, t);
    }
    co_await refreshPendingModeration();
    co_await refreshPublishedTutorials();
    emit changed();
    co_return true;
}

// Passes any action on to the server. Just "approve" and "reject" change the review lists ahead of
// the refreshes; another action, such as "hide", shows its effect when the lists arrive. The
// cached records are not edited here, unlike in approveTutorial() and rejectTutorial().
QCoro::Task<bool> TutorialService::moderateTutorial(QString action, QString tutorialId, QString reason)
{
    const std::optional<User> user = currentUser();
    if (!user)
        co_return false;
    const bool accepted = co_await api().moderateTutorial(action, tutorialId, user->id, reason);
    if (accepted) {
        if (action == QLatin1String("approve"))
            dropFromReview(tutorialId);
        else if (action == QLatin1String("reject")) {
            eraseId(pendingModeration, tutorialId);
            if (auto it = _extents.find(QStringLiteral("pending")); it != _extents.end() && it->total && *it->total > 0)
                *it->total -= 1;
            emit changed();
        }
        co_await refreshPendingModeration();
        co_await refreshRejectedModeration();
        co_await refreshPublishedTutorials();
    }
    // The server's verdict on the action itself; a refresh that failed afterwards does not change
    // it.
    co_return accepted;
}

// Works on a tutorial in the main list, because its present state decides the action: an approved
// one is hidden, any other is approved. The record itself is left as it is, and the new state
// comes with the refreshes after the server has accepted.
QCoro::Task<> TutorialService::toggleTutorialPublished(QString id)
{
    const std::optional<User> user = currentUser();
    const TutorialPtr t = firstWithId(tutorials, id);
    if (!user || !t)
        co_return;
    const QString action = t->isApproved() ? QStringLiteral("hide") : QStringLiteral("approve");
    if (co_await api().moderateTutorial(action, id, user->id, QString())) {
        co_await refreshPendingModeration();
        co_await refreshPublishedTutorials();
    }
}

QCoro::Task<bool> TutorialService::updateTutorialRequestStatus(qint64 requestId, QString responseNote, QString status)
{
    const std::optional<User> user = currentUser();
    if (!user)
        co_return false;
    const bool accepted = co_await api().updateTutorialRequest(requestId, responseNote, status, user->id);
    if (accepted) {
        // The requests are read again so that the new status and note come from the server, and
        // the pending tutorials are brought up to date with them.
        co_await refreshTutorialRequests();
        co_await refreshPendingModeration();
    }
    co_return accepted;
}

// ---- comments

std::vector<TutorialService::CommentPtr> TutorialService::getComments(const QString &tutorialId) const
{
    // Replies stand in the same flat list as the comments they answer and are recognised by
    // parentCommentId. Newest first; comments with equal times keep their order.
    std::vector<CommentPtr> out;
    std::copy_if(comments.begin(), comments.end(), std::back_inserter(out),
                 [&](const CommentPtr &c) { return c->tutorialId == tutorialId; });
    std::stable_sort(out.begin(), out.end(),
                     [](const CommentPtr &a, const CommentPtr &b) { return a->createdAt > b->createdAt; });
    return out;
}

TutorialService::CommentPtr TutorialService::commentFromServer(const Json &map, const QString &tutorialId) const
{
    auto c = std::make_shared<TutorialComment>();
    c->id = textForm(map, "id").value_or(TutorialRating::generateId());
    c->tutorialId = textForm(map, "tutorial_id").value_or(tutorialId);
    c->userId = textForm(map, "user_id").value_or(QStringLiteral("guest"));
    c->userName = textForm(map, "user_name").value_or(QStringLiteral("مستخدم"));
    c->comment = textForm(map, "comment").value_or(QString());
    const auto created = textForm(map, "created_at");
    const auto parsed = created ? parseIsoDateTime(*created) : std::nullopt;
    c->createdAt = parsed ? *parsed : nowDateTime();
    c->parentCommentId = textForm(map, "parent_id");
    c->isApproved = true;
    c->likes = 0;
    return c;
}

// Reads the ids that deleteComment() has stored. A setting that was not written yet gives an empty
// set, so nothing is hidden.
QSet<QString> TutorialService::hiddenComments() const
{
    const QStringList ids =
        _context.app->settings().getStringList(QString::fromLatin1(hiddenCommentsKey)).value_or(QStringList());
    return QSet<QString>(ids.begin(), ids.end());
}

namespace {

// Resumes on a later turn of the window's loop; never once context is gone.
QCoro::Task<> nextTurn(QObject *context)
{
    // As a child of context the timer is destroyed together with it, and the QPointer then turns
    // null instead of dangling.
    QPointer<QTimer> turn = new QTimer(context);
    turn->setSingleShot(true);
    turn->start(0);
    co_await qCoro(turn.data()).waitForTimeout();
    if (turn)
        turn->deleteLater();
}

bool sameComment(const TutorialComment &a, const TutorialComment &b)
{
    // likes and isApproved are left out because commentFromServer() sets them to fixed values;
    // they say nothing about a change on the server.
    return a.id == b.id && a.tutorialId == b.tutorialId && a.userId == b.userId && a.userName == b.userName &&
           a.comment == b.comment && a.createdAt == b.createdAt && a.parentCommentId == b.parentCommentId;
}

} // namespace

// Merges one thread from the server into the cached comments. With 1, 2 and a local x cached, and
// the server sending 1, an edited 2 and a new 3, record 1 is kept, 2 and 3 are written to the box,
// and x stays after them. Comments of other tutorials are carried over untouched. No reply and an
// empty reply both leave the cache as it was.
QCoro::Task<> TutorialService::refreshComments(QString tutorialId)
{
    QString problem;
    const std::shared_ptr<bool> alive = _alive;
    const auto reply = co_await api().getTutorialComments(tutorialId, &problem);
    // The comments are read off the window thread: the service may have gone meanwhile.
    if (!*alive)
        co_return;
    // Each thread has its own key, so a failure in one does not mark the others as failed.
    const QString key = QStringLiteral("comments:") + tutorialId;
    noteRefresh(key, reply.has_value(), problem);
    if (!reply) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في مزامنة التعليقات: the cached comments stay");
        co_return;
    }
    if (reply->empty()) {
        qCDebug(lcTutorials).noquote() << QStringLiteral("لا توجد تعليقات من السيرفر، الاحتفاظ بالتعليقات المحلية");
        co_return;
    }
    try {
        const QSet<QString> hidden = hiddenComments();
        QHash<QString, CommentPtr> cached;
        for (const CommentPtr &c : comments) {
            if (c->tutorialId == tutorialId)
                cached.insert(c->id, c);
        }
        std::vector<CommentPtr> fromServer;
        fromServer.reserve(reply->size());
        std::vector<std::pair<kovra::Key, CommentPtr>> changedEntries;
        QSet<QString> serverIds;
        for (const Json &map : *reply) {
            CommentPtr c = commentFromServer(map, tutorialId);
            // Left out before it can reach the list or the box; otherwise a comment hidden on this
            // device would come back with the next refresh.
            if (hidden.contains(c->id))
                continue;
            serverIds.insert(c->id);
            // A comment the cache already holds as it is keeps its record: only what is new or
            // changed is written, so a large thread costs one write for one new comment.
            if (const CommentPtr known = cached.value(c->id); known && sameComment(*known, *c)) {
                fromServer.push_back(known);
                continue;
            }
            changedEntries.emplace_back(c->id, c);
            fromServer.push_back(std::move(c));
        }
        std::vector<CommentPtr> localOnly;
        std::vector<CommentPtr> others;
        others.reserve(comments.size());
        for (const CommentPtr &c : comments) {
            if (c->tutorialId != tutorialId)
                others.push_back(c);
            else if (!serverIds.contains(c->id))
                localOnly.push_back(c);
        }
        qCDebug(lcTutorials).noquote() << QStringLiteral("تم دمج التعليقات: ") + QString::number(fromServer.size()) +
                                              QStringLiteral(" من السيرفر + ") + QString::number(localOnly.size()) +
                                              QStringLiteral(" محلية");
        std::vector<CommentPtr> merged = std::move(others);
        merged.insert(merged.end(), fromServer.begin(), fromServer.end());
        merged.insert(merged.end(), localOnly.begin(), localOnly.end());
        // Replaced in one step before the first pause, so whatever runs between the turns finds
        // the whole merged list and not a part of it.
        comments = std::move(merged);
        // The box write and the redraw each get a turn of their own, so the window is never held for
        // the sum of the three.
        co_await nextTurn(this);
        if (!changedEntries.empty())
            opened(_commentsBox).putAll(changedEntries);
        // nextTurn() does not resume once the service is gone, so the members used after each
        // pause need no further test of the flag.
        co_await nextTurn(this);
        emit commentsChanged(tutorialId);
    } catch (const std::exception &e) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في مزامنة التعليقات: ") + QString::fromUtf8(e.what());
    }
}

// The server is asked first. When it accepts, the thread is read again, which brings the comment
// in with the id the server gave it. When it does not, the comment is kept on this device, and
// false tells the caller that others cannot see it.
QCoro::Task<bool> TutorialService::addComment(CommentPtr comment)
{
    std::optional<qint64> parent;
    if (comment->parentCommentId) {
        bool isInteger = false;
        const qint64 n = comment->parentCommentId->toLongLong(&isInteger);
        // A parent "42" is sent as the number 42. An id that is not a whole number leaves parent
        // empty, and the comment goes out without one.
        if (isInteger)
            parent = n;
    }
    const bool accepted =
        co_await api().createComment(comment->comment, parent, comment->tutorialId, comment->userId, comment->userName);
    if (accepted) {
        qCDebug(lcTutorials).noquote() << QStringLiteral("تم إضافة التعليق على السيرفر");
        co_await refreshComments(comment->tutorialId);
        co_return true;
    }
    qCWarning(lcTutorials).noquote() << QStringLiteral("فشل في إضافة التعليق على السيرفر");
    // Saved under its own id, which the server's thread does not contain, so refreshComments()
    // keeps it among the local comments.
    opened(_commentsBox).put(comment->id, comment);
    comments.push_back(comment);
    emit commentsChanged(comment->tutorialId);
    co_return false;
}

QString TutorialService::deleteComment(const QString &commentId)
{
    // First, because it throws when the box was never opened, and then neither the list nor the
    // settings have been changed.
    opened(_commentsBox).deleteKey(commentId);
    QSet<QString> touched;
    std::erase_if(comments, [&](const CommentPtr &c) {
        if (c->id != commentId)
            return false;
        touched.insert(c->tutorialId);
        return true;
    });
    SettingsStore &settings = _context.app->settings();
    const QString key = QString::fromLatin1(hiddenCommentsKey);
    QStringList hidden = settings.getStringList(key).value_or(QStringList());
    // Remembered even when the comment was not in the list, so the next refresh does not bring it
    // back. The test keeps an id from being stored twice.
    if (!hidden.contains(commentId)) {
        hidden << commentId;
        settings.setStringList(key, hidden);
    }
    // Sent after the list and the setting are both up to date, once for each thread that lost a
    // comment, so a screen reading comments in response gets the final state.
    for (const QString &tutorialId : touched)
        emit commentsChanged(tutorialId);
    return _tr("أُخفي التعليق على هذا الجهاز فقط، ويبقى على الخادم لغيرك",
               "The comment is hidden on this device only; it stays on the server for everyone else");
}

// ---- ratings

void TutorialService::updateTutorialRating(const QString &tutorialId)
{
    // Starts from the record in the box. A tutorial that is not stored there is left alone, and
    // its copies in the other lists keep their figures.
    const TutorialPtr t = opened(_tutorialsBox).get(tutorialId);
    if (!t)
        return;
    double sum = 0;
    qint64 count = 0;
    // Counted anew from all local ratings instead of adjusting the old average, which may have
    // come from the server. Ratings of 3, 4 and 5 give 4.0 from a count of 3.
    for (const RatingPtr &r : ratings) {
        if (r->tutorialId == tutorialId) {
            sum += double(r->rating);
            ++count;
        }
    }
    // Without any ratings the average is 0.0, which also avoids dividing by zero.
    t->averageRating = count ? sum / double(count) : 0.0;
    t->totalRatings = count;
    _tutorialsBox.put(tutorialId, t);
    // The user's own, pending and rejected lists hold records of their own, and a page may show one.
    for (Tutorials *list : {&tutorials, &myTutorials, &pendingModeration, &rejectedModeration}) {
        for (const TutorialPtr &shown : *list) {
            if (shown->id == tutorialId) {
                shown->averageRating = t->averageRating;
                shown->totalRatings = count;
            }
        }
    }
}

// Holds one rating for each user and tutorial. A user who gave 3 and now gives 5 is counted once,
// with 5: the earlier record is changed in place and keeps its id, so the box entry is overwritten
// and no second one appears.
void TutorialService::addRating(RatingPtr rating)
{
    const auto existing = std::find_if(ratings.begin(), ratings.end(), [&](const RatingPtr &r) {
        return r->tutorialId == rating->tutorialId && r->userId == rating->userId;
    });
    // A stored rating with an empty id has no usable key, so the new rating is then saved as a
    // record of its own.
    if (existing != ratings.end() && !(*existing)->id.isEmpty()) {
        RatingPtr kept = *existing;
        kept->rating = rating->rating;
        kept->review = rating->review;
        kept->createdAt = nowDateTime();
        opened(_ratingsBox).put(kept->id, kept);
    } else {
        opened(_ratingsBox).put(rating->id, rating);
        // An entry with the same id leaves the list first, so the list holds one record for it,
        // just as the box does under that key.
        std::erase_if(ratings, [&](const RatingPtr &r) { return r->id == rating->id; });
        ratings.push_back(rating);
    }
    // Comes after the list has changed, because the average is worked out from ratings as it
    // stands now.
    updateTutorialRating(rating->tutorialId);
    emit changed();
}

// Null when this user has not rated the tutorial. Otherwise it is the shared record, so changing
// it would change the stored list without updating the average.
TutorialService::RatingPtr TutorialService::getUserRating(const QString &tutorialId, const QString &userId) const
{
    const auto it = std::find_if(ratings.begin(), ratings.end(), [&](const RatingPtr &r) {
        return r->tutorialId == tutorialId && r->userId == userId;
    });
    return it == ratings.end() ? nullptr : *it;
}

} // namespace orlumo
