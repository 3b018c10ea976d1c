#pragma once
// The one store of tutorial data: the server's lists in memory, the published tutorials, comments and
// ratings cached in three boxes of the engine's home folder. Writes go to the server first; a comment
// the server refuses is kept here, ratings are kept here only. Operations run on the window thread,
// interleave only at their waits and never throw, except where a box write of create or update fails.

#include "kovra/kovra.h"
#include "models/tutorial.h"
#include "models/tutorial_comment.h"
#include "models/tutorial_rating.h"
#include "models/user.h"
#include "services/server/tutorial_list_pages.h"
#include "utils/async_steps.h"
#include "utils/cancel_token.h"
#include "utils/installed.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class ApiService;
class AppContext;
class BoxOpener;
class HttpClient;

// What the tutorials read of the community roles.
struct TutorialRoleView {
    bool serviceExists = true;
    std::optional<QString> role = QStringLiteral("user"); // the permission record's role; none when not loaded
    QStringList categories;                               // the active category names, sorted by name
};

// Where the service's data and decisions come from; tests replace each part.
struct TutorialServiceContext {
    AppContext *app = nullptr;                        // the current context when unset
    kovra::KovraImpl *engine = nullptr;               // the application's engine when unset
    ApiService *api = nullptr;                        // the installed client when unset
    std::function<std::optional<User>()> currentUser; // the sign-in service's user when unset
    std::function<TutorialRoleView()> roles;          // the role service's view when unset (a plain user before it)
    // Sends one picture file of the tutorial image folder through the server's file upload, through
    // client when given; the server's address of it, or nothing. The attachment transfer when unset.
    std::function<QCoro::Task<std::optional<QString>>(QString file, QString userId, std::shared_ptr<HttpClient> client)>
        uploadImage;
};

class TutorialService : public QObject, public InstalledInstance<TutorialService> {
    Q_OBJECT
public:
    using TutorialPtr = std::shared_ptr<Tutorial>;
    using Tutorials = std::vector<TutorialPtr>;
    using CommentPtr = std::shared_ptr<TutorialComment>;
    using RatingPtr = std::shared_ptr<TutorialRating>;

    static const QString kTutorialsBox;
    static const QString kCommentsBox;
    static const QString kRatingsBox;
    // The settings key of the comments hidden on this device.
    static constexpr const char *hiddenCommentsKey = "tutorial_hidden_comment_ids";

    explicit TutorialService(TutorialServiceContext context = {}, QObject *parent = nullptr);
    // Closes the boxes.
    ~TutorialService() override;

    // ---- lists (read by the screens; changed() follows every change)
    Tutorials tutorials;
    Tutorials myTutorials;
    Tutorials pendingModeration;
    Tutorials rejectedModeration;
    std::vector<nlohmann::ordered_json> tutorialRequests;
    std::vector<CommentPtr> comments;
    std::vector<RatingPtr> ratings;
    bool initialized = false;
    // The cached lists are loaded (shown while the server's are on their way).
    bool cacheLoaded = false;
    QString lastMessage; // why the last create or update failed
    // Why the last refresh of a list failed ("published", "mine", "pending"); a list that refreshed
    // well has no entry. Its cached copy stays shown meanwhile.
    QHash<QString, QString> refreshFailures;

    // How much of a server list is here ("published", "mine", "pending", "rejected"): the lists of the
    // user's own and of the review queue are fetched whole, page by page; the published one a page at
    // a time as the person scrolls.
    struct ListExtent {
        std::optional<qint64> total; // how many the server has, when it says
        bool complete = true;        // every one is here
        bool serverPages() const { return total.has_value(); }
    };
    ListExtent extent(const QString &list) const { return _extents.value(list); }
    // A list's real size: the server's count when it gives one, else what is here.
    qint64 realCount(const QString &list, std::size_t here) const;
    static constexpr int kPageSize = 200;
    // A list longer than this many pages is left incomplete (and says so).
    static constexpr int kMaxPages = 50;

    // The published tutorials the server finds for a search text and a category (either may be empty;
    // both empty is the published list itself). A server that cannot search gives its newest page, so
    // the screen still filters what it shows.
    struct PublishedQuery {
        QString search;
        QString category;
        Tutorials items;
        ListExtent extent;
        int pages = 0;
        bool loading = false;
        bool arrived = false;
        bool unanswered = false; // the server gave no usable answer: only what is here was searched
        bool matches(const QString &s, const QString &c) const { return search == s && category == c; }
    };
    const PublishedQuery &publishedQuery() const { return _query; }
    // Asks the server for the first page of that search; nothing when the same one is here already.
    QCoro::Task<> queryPublished(QString search, QString category);
    // The next page of the current search, or of the published list when there is none.
    QCoro::Task<> loadMorePublished();
    bool loadingMorePublished() const { return _loadingMore || _query.loading; }

    // Opens the boxes (an unreadable one is deleted and made anew, what it held logged), loads them and
    // fetches the five server lists together. Sets initialized whatever happens.
    QCoro::Task<> initialize();
    // Opens and loads the boxes once, so that screens show the cache before any server list comes.
    QCoro::Task<> loadCache();
    // Each fetches one server list and replaces it; a failed fetch keeps what is there.
    QCoro::Task<> refreshPublishedTutorials();
    QCoro::Task<> refreshMyTutorials();
    QCoro::Task<> refreshPendingModeration();
    QCoro::Task<> refreshRejectedModeration();
    QCoro::Task<> refreshTutorialRequests();

    Tutorials publishedTutorials() const;
    QStringList categories() const;
    Tutorials getPopularTutorials() const;
    static const QStringList &builtInCategories();

    // One tutorial per trimmed id (blank ids dropped): a later one replaces the kept one, in its place,
    // only when its last activity is strictly later.
    static Tutorials dedupeById(const Tutorials &list);

    // ---- writes
    // The server decides the status: the record carries the one it gave (a plain user's waits for review).
    // cancel stops the request (nothing is kept then).
    QCoro::Task<bool> createTutorial(TutorialPtr tutorial, CancelToken cancel = {});
    QCoro::Task<bool> updateTutorial(TutorialPtr tutorial, CancelToken cancel = {});
    // The company id under which tutorial pictures go through the server's file upload.
    static constexpr const char *kImagesUploadId = "tutorial_images";
    // Sends the pictures that are files of the image folder through the server's file upload and gives
    // the list with each replaced by the server's https address (addresses stay as they are). Nothing,
    // with lastMessage saying why, when one cannot be sent; cancel stops the sending.
    QCoro::Task<std::optional<QStringList>> uploadImages(QStringList images, CancelToken cancel = {});
    // A tutorial the server no longer knows (404) counts as deleted: it is removed here too.
    QCoro::Task<bool> deleteTutorial(QString id);
    QCoro::Task<bool> approveTutorial(QString id);
    QCoro::Task<bool> rejectTutorial(QString id, QString reason);
    QCoro::Task<bool> moderateTutorial(QString action, QString tutorialId, QString reason = {});
    QCoro::Task<> toggleTutorialPublished(QString id);
    QCoro::Task<bool> updateTutorialRequestStatus(qint64 requestId, QString responseNote, QString status);

    // ---- comments
    std::vector<CommentPtr> getComments(const QString &tutorialId) const;
    // The server's comments of the tutorial first, then those kept only here; comments hidden on this
    // device stay out.
    QCoro::Task<> refreshComments(QString tutorialId);
    // True when the server took it; a refused one is kept on this device only.
    QCoro::Task<bool> addComment(CommentPtr comment);
    // The server has no way to delete a comment: this hides it on this device only (it stays on the
    // server for everyone else). Returns the text that tells the user so.
    QString deleteComment(const QString &commentId);
    // A comment of the server's list as a record; tutorialId where the map names none.
    CommentPtr commentFromServer(const nlohmann::ordered_json &map, const QString &tutorialId) const;

    // ---- ratings (this device only)
    void addRating(RatingPtr rating);
    RatingPtr getUserRating(const QString &tutorialId, const QString &userId) const;

signals:
    void changed();
    // The cached comments of one tutorial changed (changed() is not sent for comments alone).
    void commentsChanged(const QString &tutorialId);

private:
    using PageFetch =
        std::function<QCoro::Task<std::optional<TutorialListPage>>(int offset, QString *problem)>;
    struct Fetched {
        Tutorials items;
        ListExtent extent;
        int pages = 0;
    };
    // Pages of one list from the first, up to maxPages; nothing when the first failed.
    QCoro::Task<std::optional<Fetched>> fetchPages(PageFetch fetch, int maxPages, QString *problem);
    QCoro::Task<std::optional<Fetched>> fetchUserList(QString list, QString userId, QString *problem);
    // The ratings made here, over what the server sent.
    void applyLocalRatings(const Tutorials &list) const;
    // A tutorial leaves the review lists at once when it was moderated.
    void dropFromReview(const QString &id);
    std::optional<User> currentUser() const;
    TutorialRoleView roles() const;
    // Whether userId is still the signed-in user once a list fetched for them has come.
    bool stillSignedIn(const QString &userId) const;
    ApiService &api() const;
    QCoro::Task<> openBoxes();
    void noteRefresh(const QString &list, bool ok, const QString &problem);
    template <typename T> QCoro::Task<kovra::Box<T>> openOrRecreate(QString name, QString lost);
    void loadData();
    void removeLocally(const QString &id);
    void updateTutorialRating(const QString &tutorialId);
    QSet<QString> hiddenComments() const;

    QHash<QString, ListExtent> _extents;
    PublishedQuery _query;
    int _publishedPages = 1;
    bool _loadingMore = false;
    int _queryGeneration = 0;
    TutorialServiceContext _context;
    std::optional<Latch> _cacheLoading;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::exception_ptr _cacheFailure;
    std::unique_ptr<BoxOpener> _opener;
    kovra::Box<Tutorial> _tutorialsBox;
    kovra::Box<TutorialComment> _commentsBox;
    kovra::Box<TutorialRating> _ratingsBox;
};

// Registers the four tutorial adapters on engine, each only when its type id is free.
void registerTutorialAdapters(kovra::KovraImpl &engine);

} // namespace orlumo
