/*
 * Serves tutorials with their comments, the requests for new tutorials, and a control endpoint
 * that sets up test states, all from SQLite tables. tutorials() is the way in: it opens a
 * transaction, creates missing tables, picks a handler by file, method and action, and commits
 * before the reply leaves. The handlers check their input and the user's rights first and write
 * last, so a refusal leaves the data as it was. Rights over a tutorial follow its author and the
 * moderators of its category. The reply delay is the one piece of state held in memory; the rest
 * is in the store.
 */
#include "tutorials_api.h"

#include "community_access.h"
#include "office_store.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace stand_in {

namespace {

// Run in this order, as an index needs its table. A column added to one of these texts does not
// reach a table that already exists. The tutorials' ids are texts given by the client or made in
// create(); comments and requests are numbered by AUTOINCREMENT, which does not give a deleted
// row's number out again.
const char *const kTables[] = {
    "CREATE TABLE IF NOT EXISTS tutorials (id TEXT PRIMARY KEY, title TEXT NOT NULL, description TEXT NOT NULL,"
    " content TEXT NOT NULL, category TEXT NOT NULL, author_id TEXT NOT NULL, author_name TEXT NOT NULL,"
    " created_at TEXT NOT NULL, updated_at TEXT NOT NULL, status TEXT NOT NULL, rejected_reason TEXT NOT NULL,"
    " approved_by TEXT, approved_at TEXT, thumbnail_url TEXT NOT NULL, tags TEXT NOT NULL, images TEXT NOT NULL,"
    " view_count INTEGER NOT NULL DEFAULT 0, average_rating REAL NOT NULL DEFAULT 0,"
    " total_ratings INTEGER NOT NULL DEFAULT 0, is_official INTEGER NOT NULL DEFAULT 0,"
    " is_pinned INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS tutorials_status ON tutorials (status, created_at)",
    "CREATE TABLE IF NOT EXISTS tutorial_comments (comment_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " tutorial_id TEXT NOT NULL, user_id TEXT NOT NULL, user_name TEXT NOT NULL, comment TEXT NOT NULL,"
    " parent_id INTEGER, created_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS tutorial_comments_tutorial ON tutorial_comments (tutorial_id)",
    "CREATE TABLE IF NOT EXISTS tutorial_requests (request_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id TEXT NOT NULL, title TEXT NOT NULL, description TEXT NOT NULL, status TEXT NOT NULL,"
    " response_note TEXT NOT NULL DEFAULT '', responded_by TEXT, created_at TEXT NOT NULL,"
    " updated_at TEXT NOT NULL)",
};

// Runs at the start of each request; the IF NOT EXISTS statements change nothing once the tables
// are there.
void ensureTables(OfficeStore &store)
{
    for (const char *statement : kTables)
        store.run(QString::fromLatin1(statement));
}

// UTC in a fixed-width form, so that sorting created_at as text sorts it by time. Stamps in
// another form or zone would break the order of the lists.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Never a null text: SQLite would store it as NULL.
QString filled(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// A text member, or a whole number as its digits; empty when absent or of another kind.
QString text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return QStringLiteral("");
    if (it->is_string())
        return filled(QString::fromStdString(it->get<std::string>()));
    // Lets a client send an id as a number: 42 reads as "42", while 4.5 or true gives an empty
    // text.
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    return QStringLiteral("");
}

// true, 1 and 1.0 count as set; the text "1", the number 2 and an absent member do not.
bool flag(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return it->is_number() && it->get<double>() == 1.0;
}

// Tags or images sent as a JSON list or as comma-separated text, kept as comma-separated text.
QString joinedList(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return QStringLiteral("");
    if (it->is_string())
        return filled(QString::fromStdString(it->get<std::string>()));
    // Empty and non-text items are dropped: ["a", "", 3, "b"] becomes "a,b". Items are to hold no
    // comma of their own, because tutorialJson splits the images at commas again.
    QStringList items;
    if (it->is_array()) {
        for (const Json &item : *it) {
            if (item.is_string() && !item.get<std::string>().empty())
                items << QString::fromStdString(item.get<std::string>());
        }
    }
    return filled(items.join(u','));
}

// The community's rule (community_access.h): a named moderator moderates her categories only.
QString roleOf(OfficeStore &store, const QString &userId)
{
    return communityRole(store, userId);
}

// Looks at the role alone. It guards the tutorial requests, which have no category; tutorials are
// checked per category with mayModerateCategory or moderatedCategories.
bool isModerator(const QString &role)
{
    return role == QLatin1String("admin") || role == QLatin1String("moderator");
}

// Keeps an SQL NULL apart from an empty text, so a tutorial without an approver shows null for
// approved_by and approved_at.
Json nullable(const QVariant &v)
{
    return v.isNull() ? Json(nullptr) : Json(v.toString().toStdString());
}

// The order is a contract: tutorialJson reads these 21 columns by position, 0 to 20, and the
// INSERTs in create() and control() list their values in the same order. A new column has to be
// added in all of these places, best at the end so the positions stay.
const QString kColumns = QStringLiteral(
    "id, title, description, content, category, author_id, author_name, created_at, updated_at, status,"
    " rejected_reason, approved_by, approved_at, thumbnail_url, tags, images, view_count, average_rating,"
    " total_ratings, is_official, is_pinned");

// The query must have selected kColumns and stand on a row. is_published is derived from the
// status, not stored: 1 for "approved", 0 for the rest. The images go out in two forms, so "a,b"
// gives the list ["a", "b"] in images and the plain text "a,b" in attached_images.
Json tutorialJson(const QSqlQuery &row)
{
    auto s = [&](int i) { return row.value(i).toString().toStdString(); };
    const QString images = row.value(15).toString();
    Json imageList = Json::array();
    for (const QString &image : images.split(u',', Qt::SkipEmptyParts))
        imageList.push_back(image.toStdString());
    return Json{{"id", s(0)},
                {"title", s(1)},
                {"description", s(2)},
                {"content", s(3)},
                {"category", s(4)},
                {"author_id", s(5)},
                {"author_name", s(6)},
                {"created_at", s(7)},
                {"updated_at", s(8)},
                {"status", s(9)},
                {"is_published", row.value(9).toString() == QLatin1String("approved") ? 1 : 0},
                {"rejected_reason", s(10)},
                {"approved_by", nullable(row.value(11))},
                {"approved_at", nullable(row.value(12))},
                {"thumbnail_url", s(13)},
                {"tags", s(14)},
                {"images", imageList},
                {"attached_images", images.toStdString()},
                {"view_count", row.value(16).toLongLong()},
                {"average_rating", row.value(17).toDouble()},
                {"total_ratings", row.value(18).toLongLong()},
                {"is_official", row.value(19).toInt()},
                {"is_pinned", row.value(20).toInt()}};
}

// One page of the tutorials that match, with how many match in all ("total"), so a client can page
// through them and say how many there are. A client that sends no paging gets the first 200.
HttpResponse tutorialList(OfficeStore &store, const QString &where, const QVariantList &values, int limit = 200,
                          int offset = 0, bool oldestFirst = false)
{
    // rowid settles the order of rows with the same created_at. Without it two pages could repeat
    // one tutorial and leave out another.
    const QString order = oldestFirst ? QStringLiteral(" ORDER BY created_at ASC, rowid ASC")
                                      : QStringLiteral(" ORDER BY created_at DESC, rowid DESC");
    // where becomes part of the SQL text, so it must be built from fixed pieces with a ? for each
    // value from the request. The values are bound in order: those of where first, then limit and
    // offset.
    QSqlQuery rows = store.run(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM tutorials WHERE ") + where +
                                   order + QStringLiteral(" LIMIT ? OFFSET ?"),
                               QVariantList(values) << limit << offset);
    Json list = Json::array();
    while (rows.next())
        list.push_back(tutorialJson(rows));
    // The same condition without the page: with 450 matches, limit 200 and offset 400, the list
    // has 50 entries and total is 450.
    const auto total = store.value(QStringLiteral("SELECT COUNT(*) FROM tutorials WHERE ") + where, values);
    return ok(Json{{"tutorials", list}, {"total", total ? total->toLongLong() : qint64(list.size())}});
}

// The page a list request asks for: limit 1 to 200 (200 when absent), offset from 0, newest first
// unless order=ASC.
struct Paging {
    int limit = 200;
    int offset = 0;
    bool oldestFirst = false;
};

Paging pagingOf(const HttpRequest &request)
{
    Paging p;
    // toInt gives 0 for a missing or unreadable number, so "", "abc", "0" and "-3" all lead to
    // 200; "50" stays 50 and "500" is cut to 200.
    const int limit = request.queryValue(QStringLiteral("limit")).toInt();
    p.limit = limit > 0 ? std::min(limit, 200) : 200;
    // A negative or unreadable offset starts at the first row.
    p.offset = std::max(0, request.queryValue(QStringLiteral("offset")).toInt());
    p.oldestFirst = request.queryValue(QStringLiteral("order")).compare(QLatin1String("ASC"), Qt::CaseInsensitive) == 0;
    return p;
}

// A search text as a LIKE pattern that matches it anywhere, its own wildcards taken literally.
QString likePattern(const QString &search)
{
    QString escaped = search;
    // The backslash goes first; done later, it would double the backslashes put before % and _.
    // The search 50%_a becomes the pattern %50\%\_a%, which needs the ESCAPE '\' that narrow()
    // writes.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

// The optional narrowing of a list: `category` (exactly) and `search` (in the title, description or
// author's name, without regard to case). A server that does not know them lists everything.
void narrow(const HttpRequest &request, QString &where, QVariantList &values)
{
    // Adds to a condition that is already there: each piece starts with AND, so where must not be
    // empty, and values must grow in the same order as the question marks.
    const QString category = request.queryValue(QStringLiteral("category"));
    if (!category.isEmpty()) {
        where += QStringLiteral(" AND category = ?");
        values << category;
    }
    const QString search = request.queryValue(QStringLiteral("search")).trimmed();
    if (!search.isEmpty()) {
        where += QStringLiteral(" AND (lower(title) LIKE lower(?) ESCAPE '\\' OR lower(description) LIKE lower(?)"
                                " ESCAPE '\\' OR lower(author_name) LIKE lower(?) ESCAPE '\\')");
        // Bound three times, once for each of the columns searched.
        const QString pattern = likePattern(search);
        values << pattern << pattern << pattern;
    }
}

// What the rights checks and the replies need to know of a tutorial, without loading its content.
struct Found {
    QString authorId;
    QString status;
    QString category;
};

// An empty or unknown id gives nullopt, unless a row has that very id; the callers turn it into a
// 404, except create(), where it means that the id is free.
std::optional<Found> findTutorial(OfficeStore &store, const QString &id)
{
    QSqlQuery row = store.run(QStringLiteral("SELECT author_id, status, category FROM tutorials WHERE id = ?"), {id});
    if (!row.next())
        return std::nullopt;
    return Found{row.value(0).toString(), row.value(1).toString(), row.value(2).toString()};
}

// Guards the statuses taken from a client in create() and in the control's seed. moderate() writes
// its own fixed texts, so a new status has to be considered there too.
bool isStatus(const QString &s)
{
    return s == QLatin1String("pending") || s == QLatin1String("approved") || s == QLatin1String("rejected") ||
           s == QLatin1String("hidden");
}

// ---- reading

HttpResponse get(OfficeStore &store, const HttpRequest &request, const QString &action)
{
    const Paging page = pagingOf(request);
    if (action == QLatin1String("list")) {
        // The public list is fixed to approved tutorials; the request can narrow it but not widen
        // it.
        QString where = QStringLiteral("status = 'approved'");
        QVariantList values;
        narrow(request, where, values);
        return tutorialList(store, where, values, page.limit, page.offset, page.oldestFirst);
    }
    const QString userId = request.queryValue(QStringLiteral("user_id")).trimmed();
    // Gives the author's tutorials in every status, so that pending and rejected ones show up with
    // their reason. Category and search are not applied here.
    if (action == QLatin1String("list_mine")) {
        if (userId.isEmpty())
            return fail(400, QStringLiteral("user_id is required"));
        return tutorialList(store, QStringLiteral("author_id = ?"), {userId}, page.limit, page.offset,
                            page.oldestFirst);
    }
    if (action == QLatin1String("list_pending")) {
        // Despite the action's name, another status can be asked for. It is not checked against
        // isStatus: an unknown one simply matches nothing.
        QString status = request.queryValue(QStringLiteral("status"));
        if (status.isEmpty())
            status = QStringLiteral("pending");
        const ModeratedCategories moderated = moderatedCategories(store, userId);
        // A user who moderates nothing gets an empty list, not an error.
        if (!moderated.any())
            return ok(Json{{"tutorials", Json::array()}, {"total", 0}});
        if (moderated.all)
            return tutorialList(store, QStringLiteral("status = ?"), {status}, page.limit, page.offset,
                                page.oldestFirst);
        // One question mark per category, bound after the status: two names give "status = ? AND
        // category IN (?,?)" with the status, then the two names. The names go in as values and
        // not into the SQL text.
        QVariantList values{status};
        QStringList marks;
        for (const QString &name : moderated.names) {
            values << name;
            marks << QStringLiteral("?");
        }
        return tutorialList(store, QStringLiteral("status = ? AND category IN (%1)").arg(marks.join(u',')), values,
                            page.limit, page.offset, page.oldestFirst);
    }
    if (action == QLatin1String("get")) {
        const QString id = request.queryValue(QStringLiteral("id"));
        const QString viewer = request.queryValue(QStringLiteral("viewer_id")).trimmed();
        // A missing tutorial and one the viewer may not see get the same 404 below, so the reply
        // does not tell them apart.
        const auto found = findTutorial(store, id);
        // Only the author and the moderators see a tutorial that is not published.
        if (!found || (found->status != QLatin1String("approved") && viewer != found->authorId &&
                       !mayModerateCategory(store, viewer, found->category)))
            return fail(404, QStringLiteral("الشرح غير موجود"));
        // Counted before the row is read, so the reply already includes this view. A request
        // without viewer_id is not counted; a viewer who returns counts again, and so does the
        // author.
        if (!viewer.isEmpty())
            store.run(QStringLiteral("UPDATE tutorials SET view_count = view_count + 1 WHERE id = ?"), {id});
        QSqlQuery row =
            store.run(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM tutorials WHERE id = ?"), {id});
        // There is a row: findTutorial saw it within the same transaction.
        row.next();
        return ok(tutorialJson(row));
    }
    // A flat list in the order the comments were written; replies name their parent in parent_id,
    // which is null for a comment on the tutorial itself. An unknown tutorial gives an empty list.
    if (action == QLatin1String("comments")) {
        QSqlQuery rows = store.run(QStringLiteral("SELECT comment_id, tutorial_id, user_id, user_name, comment,"
                                                  " parent_id, created_at FROM tutorial_comments WHERE tutorial_id = ?"
                                                  " ORDER BY comment_id"),
                                   {request.queryValue(QStringLiteral("tutorial_id"))});
        Json list = Json::array();
        while (rows.next()) {
            list.push_back(
                Json{{"id", rows.value(0).toLongLong()},
                     {"tutorial_id", rows.value(1).toString().toStdString()},
                     {"user_id", rows.value(2).toString().toStdString()},
                     {"user_name", rows.value(3).toString().toStdString()},
                     {"comment", rows.value(4).toString().toStdString()},
                     {"parent_id", rows.value(5).isNull() ? Json(nullptr) : Json(rows.value(5).toLongLong())},
                     {"created_at", rows.value(6).toString().toStdString()}});
        }
        return ok(Json{{"comments", list}});
    }
    return fail(400, QStringLiteral("Unknown action"));
}

// ---- writing

HttpResponse create(OfficeStore &store, const Json &body)
{
    const QString userId = text(body, "user_id").trimmed();
    QString authorId = text(body, "author_id").trimmed();
    if (userId.isEmpty())
        return fail(400, QStringLiteral("user_id is required"));
    // author_id may be left out, but when sent it must name the same user: nobody, moderators
    // included, creates a tutorial for someone else.
    if (authorId.isEmpty())
        authorId = userId;
    if (authorId != userId)
        return fail(403, QStringLiteral("لا يمكن إنشاء شرح باسم مستخدم آخر"));
    const QString title = text(body, "title").trimmed();
    if (title.isEmpty())
        return fail(400, QStringLiteral("العنوان مطلوب"));
    // Needed for is_official alone, which takes the admin role; the status and the pin depend on
    // the category's moderators.
    const QString role = roleOf(store, userId);
    QString id = text(body, "id").trimmed();
    // An id left out skips the lookup, and one not yet in the table is used as the client sent it.
    if (const auto known = id.isEmpty() ? std::nullopt : findTutorial(store, id)) {
        // The client names its tutorial: the same author sending it again (a retry after a reply that
        // never came) gets the one already kept, not a second copy.
        if (known->authorId == authorId)
            return ok(Json{{"id", id.toStdString()}, {"status", known->status.toStdString()}},
                      QStringLiteral("تم إنشاء الشرح"));
        // The id belongs to another author's tutorial, so a fresh one is made below. The client
        // has to go on with the id in the reply, not with the one it sent.
        id.clear();
    }
    // The time in milliseconds followed by six hexadecimal digits of a random UUID, which keeps
    // apart tutorials made in the same millisecond: 1700000000000 and 3fa9c1 give
    // "17000000000003fa9c1".
    if (id.isEmpty())
        id = QString::number(QDateTime::currentMSecsSinceEpoch()) + QUuid::createUuid().toString(QUuid::Id128).left(6);
    QString status = text(body, "status");
    const bool moderates = mayModerateCategory(store, userId, text(body, "category"));
    // The client's status counts only when the user moderates the category being posted to and the
    // status is a known one. Everything else waits as "pending", also a moderator's tutorial sent
    // without a status.
    if (!moderates || !isStatus(status))
        status = QStringLiteral("pending");
    const QString stamp = now();
    // A moderator who publishes directly is recorded as the approver, with the creation time as
    // the approval time; otherwise both columns stay NULL.
    const bool approved = status == QLatin1String("approved");
    // 16 values are bound up to images, then come three fixed zeros for the views and ratings,
    // then is_official and is_pinned. attached_images is preferred and images used when it is
    // empty. An is_official flag from anyone but an admin, or an is_pinned flag from a
    // non-moderator, is dropped without an error.
    store.run(QStringLiteral("INSERT INTO tutorials (") + kColumns +
                  QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?)"),
              {id, title, text(body, "description"), text(body, "content"), text(body, "category"), authorId,
               text(body, "author_name"), stamp, stamp, status, QStringLiteral(""),
               approved ? QVariant(userId) : QVariant(), approved ? QVariant(stamp) : QVariant(),
               text(body, "thumbnail_url"), joinedList(body, "tags"),
               joinedList(body, "attached_images").isEmpty() ? joinedList(body, "images")
                                                             : joinedList(body, "attached_images"),
               role == QLatin1String("admin") && flag(body, "is_official") ? 1 : 0,
               moderates && flag(body, "is_pinned") ? 1 : 0});
    // Carries the status really kept, which may not be the one the client asked for.
    return ok(Json{{"id", id.toStdString()}, {"status", status.toStdString()}}, QStringLiteral("تم إنشاء الشرح"));
}

HttpResponse update(OfficeStore &store, const HttpRequest &request, const Json &body)
{
    // The id in the query wins over the one in the body.
    QString id = request.queryValue(QStringLiteral("id"));
    if (id.isEmpty())
        id = text(body, "id");
    const QString userId = text(body, "user_id").trimmed();
    const auto found = findTutorial(store, id);
    if (!found)
        return fail(404, QStringLiteral("الشرح غير موجود"));
    // Judged by the category the tutorial has in the table. It also decides the status below: an
    // approved tutorial edited by its plain author goes back to "pending" and leaves the public
    // list, while a moderator's edit keeps the status, also on a tutorial of their own.
    const bool moderator = mayModerateCategory(store, userId, found->category);
    // The test for an empty user_id comes first, as it would otherwise match a tutorial stored
    // with an empty author_id.
    if (userId.isEmpty() || (found->authorId != userId && !moderator))
        return fail(403, QStringLiteral("ليس لديك صلاحية تعديل هذا الشرح"));
    const QString title = text(body, "title").trimmed();
    if (title.isEmpty())
        return fail(400, QStringLiteral("العنوان مطلوب"));
    // An author's change is looked at again before it is shown.
    const QString status = moderator ? found->status : QStringLiteral("pending");
    // Overwrites these fields as a whole: one missing from the body is emptied, so the client has
    // to send the full tutorial. The images come from "images" here, not from attached_images.
    // Thumbnail, author, pin, counters and approval data stay as they are.
    store.run(QStringLiteral("UPDATE tutorials SET title = ?, description = ?, content = ?, category = ?, tags = ?,"
                             " images = ?, status = ?, updated_at = ? WHERE id = ?"),
              {title, text(body, "description"), text(body, "content"), text(body, "category"),
               joinedList(body, "tags"), joinedList(body, "images"), status, now(), id});
    return ok(Json{{"id", id.toStdString()}, {"status", status.toStdString()}}, QStringLiteral("تم تحديث الشرح"));
}

HttpResponse remove(OfficeStore &store, const Json &body)
{
    const QString id = text(body, "id");
    const QString userId = text(body, "user_id").trimmed();
    const auto found = findTutorial(store, id);
    if (!found)
        return fail(404, QStringLiteral("الشرح غير موجود"));
    // The author may delete in any status; others need to moderate the tutorial's category.
    if (userId.isEmpty() || (found->authorId != userId && !mayModerateCategory(store, userId, found->category)))
        return fail(403, QStringLiteral("ليس لديك صلاحية حذف هذا الشرح"));
    // The tables declare no foreign key, so nothing removes the comments by itself. Without this
    // line they would stay behind and show up again under a tutorial created later with the same
    // id.
    store.run(QStringLiteral("DELETE FROM tutorial_comments WHERE tutorial_id = ?"), {id});
    store.run(QStringLiteral("DELETE FROM tutorials WHERE id = ?"), {id});
    return ok(Json::object(), QStringLiteral("تم حذف الشرح"));
}

HttpResponse moderate(OfficeStore &store, const Json &body)
{
    const QString id = text(body, "tutorial_id");
    const QString userId = text(body, "user_id").trimmed();
    const QString action = text(body, "action");
    // Rights are checked in two steps around the lookup: a user who moderates nothing is refused
    // before learning whether the id exists, and one who moderates other categories is refused
    // once the category is known.
    const ModeratedCategories moderated = moderatedCategories(store, userId);
    if (!moderated.any())
        return fail(403, QStringLiteral("المراجعة للمشرفين والمديرين فقط"));
    const auto found = findTutorial(store, id);
    if (!found)
        return fail(404, QStringLiteral("الشرح غير موجود"));
    if (!moderated.covers(found->category))
        return fail(403, QStringLiteral("المراجعة للمشرفين والمديرين فقط"));
    const QString stamp = now();
    if (action == QLatin1String("approve")) {
        // Clears an earlier rejection's reason, so an approved tutorial does not carry it on.
        store.run(QStringLiteral("UPDATE tutorials SET status = 'approved', rejected_reason = '', approved_by = ?,"
                                 " approved_at = ? WHERE id = ?"),
                  {userId, stamp, id});
    } else if (action == QLatin1String("reject")) {
        // approved_by and approved_at keep the values of an earlier approval, here and for "hide";
        // the status alone tells whether a tutorial is published. An absent reason is stored as an
        // empty text.
        store.run(QStringLiteral("UPDATE tutorials SET status = 'rejected', rejected_reason = ? WHERE id = ?"),
                  {text(body, "reason"), id});
    } else if (action == QLatin1String("hide")) {
        store.run(QStringLiteral("UPDATE tutorials SET status = 'hidden' WHERE id = ?"), {id});
    } else {
        return fail(400, QStringLiteral("Unknown moderation action"));
    }
    return ok(Json::object(), QStringLiteral("تمت المراجعة"));
}

HttpResponse pin(OfficeStore &store, const Json &body)
{
    const QString id = text(body, "tutorial_id");
    // The same two-step check of rights as in moderate().
    const ModeratedCategories moderated = moderatedCategories(store, text(body, "user_id").trimmed());
    if (!moderated.any())
        return fail(403, QStringLiteral("التثبيت للمشرفين والمديرين فقط"));
    const auto found = findTutorial(store, id);
    if (!found)
        return fail(404, QStringLiteral("الشرح غير موجود"));
    if (!moderated.covers(found->category))
        return fail(403, QStringLiteral("التثبيت للمشرفين والمديرين فقط"));
    // Sets the pin to what the body says instead of toggling it, so a repeated request does no
    // harm; a missing is_pinned takes the pin off.
    store.run(QStringLiteral("UPDATE tutorials SET is_pinned = ? WHERE id = ?"), {flag(body, "is_pinned") ? 1 : 0, id});
    return ok(Json::object());
}

HttpResponse comment(OfficeStore &store, const Json &body)
{
    const QString tutorialId = text(body, "tutorial_id");
    const QString userId = text(body, "user_id").trimmed();
    // Trimmed before the test, so a comment of blanks counts as empty and is refused.
    const QString textBody = text(body, "comment").trimmed();
    if (userId.isEmpty() || textBody.isEmpty())
        return fail(400, QStringLiteral("user_id and comment are required"));
    if (!findTutorial(store, tutorialId))
        return fail(404, QStringLiteral("الشرح غير موجود"));
    // Stays an invalid QVariant, stored as NULL, for a comment on the tutorial itself; leaving
    // parent_id out and sending null mean the same.
    QVariant parent;
    const auto parentIt = body.find("parent_id");
    if (parentIt != body.end() && !parentIt->is_null()) {
        const auto parentId = integer(body, "parent_id");
        // The parent must belong to the same tutorial, so that a thread cannot run across two of
        // them.
        if (!parentId || !store.value(QStringLiteral("SELECT 1 FROM tutorial_comments WHERE comment_id = ? AND"
                                                     " tutorial_id = ?"),
                                      {*parentId, tutorialId}))
            return fail(400, QStringLiteral("التعليق الأصلي غير موجود"));
        parent = *parentId;
    }
    store.run(QStringLiteral("INSERT INTO tutorial_comments (tutorial_id, user_id, user_name, comment, parent_id,"
                             " created_at) VALUES (?, ?, ?, ?, ?, ?)"),
              {tutorialId, userId, text(body, "user_name"), textBody, parent, now()});
    // Has to follow the INSERT directly, as it gives the number of the latest row inserted on this
    // connection.
    const auto id = store.value(QStringLiteral("SELECT last_insert_rowid()"));
    return ok(Json{{"id", id ? id->toLongLong() : 0}}, QStringLiteral("تم إضافة التعليق"));
}

// ---- requests

HttpResponse requests(OfficeStore &store, const HttpRequest &request)
{
    const QString action = request.queryValue(QStringLiteral("action"));
    if (request.method == "GET" && action == QLatin1String("list")) {
        const QString userId = request.queryValue(QStringLiteral("user_id")).trimmed();
        // The role is read again for each request, so a change of role counts from the next one.
        if (!isModerator(roleOf(store, userId)))
            return fail(403, QStringLiteral("طلبات الشروحات للمشرفين والمديرين فقط"));
        QString status = request.queryValue(QStringLiteral("status"));
        // Without a status the open requests are listed. The text is not checked: an unknown
        // status gives an empty list.
        if (status.isEmpty())
            status = QStringLiteral("pending");
        QSqlQuery rows = store.run(QStringLiteral("SELECT request_id, user_id, title, description, status,"
                                                  " response_note, created_at FROM tutorial_requests WHERE status = ?"
                                                  " ORDER BY request_id DESC"),
                                   {status});
        Json list = Json::array();
        while (rows.next()) {
            list.push_back(Json{{"id", rows.value(0).toLongLong()},
                                {"user_id", rows.value(1).toString().toStdString()},
                                {"title", rows.value(2).toString().toStdString()},
                                {"description", rows.value(3).toString().toStdString()},
                                {"status", rows.value(4).toString().toStdString()},
                                {"response_note", rows.value(5).toString().toStdString()},
                                {"created_at", rows.value(6).toString().toStdString()}});
        }
        return ok(Json{{"requests", list}});
    }
    if (request.method == "POST" && action == QLatin1String("update")) {
        const auto body = bodyObject(request);
        if (!body)
            return fail(400, QStringLiteral("Body is not a JSON object"));
        const QString userId = text(*body, "user_id").trimmed();
        if (!isModerator(roleOf(store, userId)))
            return fail(403, QStringLiteral("طلبات الشروحات للمشرفين والمديرين فقط"));
        const auto requestId = integer(*body, "request_id");
        const QString status = text(*body, "status");
        // A request_id that is missing or no whole number gets the same 404 as an unknown one.
        if (!requestId ||
            !store.value(QStringLiteral("SELECT 1 FROM tutorial_requests WHERE request_id = ?"), {*requestId}))
            return fail(404, QStringLiteral("الطلب غير موجود"));
        // A request's statuses are not a tutorial's: there is no "hidden", and "pending" opens an
        // answered request again.
        if (status != QLatin1String("approved") && status != QLatin1String("rejected") &&
            status != QLatin1String("pending"))
            return fail(400, QStringLiteral("Unknown status"));
        // The note is replaced along with the status, so one left out is emptied. responded_by
        // names the user who changed the request last, also when it was set back to "pending".
        store.run(QStringLiteral("UPDATE tutorial_requests SET status = ?, response_note = ?, responded_by = ?,"
                                 " updated_at = ? WHERE request_id = ?"),
                  {status, text(*body, "response_note"), userId, now(), *requestId});
        return ok(Json::object(), QStringLiteral("تم تحديث الطلب"));
    }
    return fail(400, QStringLiteral("Unknown action"));
}

// How long every later reply of "tutorials.php" is held back (a slow server).
int &tutorialsDelayMs()
{
    // Kept in the process and not in the store, so it starts at 0 again with the server.
    static int delay = 0;
    return delay;
}

// Does one thing per call, the first that applies: delay_ms, then seed, then request, and
// otherwise the setting of a user's role. A body with both delay_ms and seed sets the delay and
// seeds nothing.
HttpResponse control(OfficeStore &store, const HttpRequest &request)
{
    const auto body = bodyObject(request);
    if (request.method != "POST" || !body)
        return fail(400, QStringLiteral("POST a JSON object"));
    if (const auto it = body->find("delay_ms"); it != body->end()) {
        // From 0, which ends the delay, to 600000, ten minutes. A fraction such as 1.5 is refused,
        // not rounded.
        if (!it->is_number_integer() || it->get<qint64>() < 0 || it->get<qint64>() > 600'000)
            return fail(400, QStringLiteral("delay_ms is a whole number of milliseconds"));
        tutorialsDelayMs() = int(it->get<qint64>());
        return ok(Json::object());
    }
    if (const auto it = body->find("seed"); it != body->end() && it->is_object()) {
        // A server's year of tutorials in one go: count rows with ids prefix and their number, the first
        // the newest, an hour apart or spread over span_days. Titled by titles (one each) when given,
        // else prefix and their number.
        const auto count = integer(*it, "count");
        const QString status = text(*it, "status");
        // Everything about the seed is checked before the first INSERT, so a bad request adds no
        // rows.
        if (!count || *count < 1 || *count > 20'000 || !isStatus(status))
            return fail(400, QStringLiteral("seed needs a count (1 to 20000) and a status"));
        QStringList titles;
        if (const auto t = it->find("titles"); t != it->end()) {
            // titles.at(n) below relies on this: there must be exactly one title for each n.
            if (!t->is_array() || qint64(t->size()) != *count)
                return fail(400, QStringLiteral("titles is a list of one title per tutorial"));
            for (const Json &title : *t) {
                if (!title.is_string())
                    return fail(400, QStringLiteral("titles is a list of one title per tutorial"));
                titles << QString::fromStdString(title.get<std::string>());
            }
        }
        const auto spanDays = integer(*it, "span_days");
        if (spanDays && (*spanDays < 1 || *spanDays > 3650))
            return fail(400, QStringLiteral("span_days is 1 to 3650"));
        // Whole seconds between neighbours: 365 days over 20000 tutorials are 31536000 / 20000 =
        // 1576 seconds, while without span_days they lie 3600 apart.
        const qint64 stepSecs = spanDays ? std::max<qint64>(1, *spanDays * 86400 / *count) : 3600;
        const QString prefix = text(*it, "prefix");
        const QString author = text(*it, "author_id");
        const QDateTime newest = QDateTime::currentDateTimeUtc();
        // The ids are the prefix and n, so prefix "t" and count 3 give t0, t1 and t2, with t0 the
        // newest. Seeding the same prefix again collides with the primary key, so each seed needs
        // a prefix of its own.
        for (qint64 n = 0; n < *count; ++n) {
            const QString stamp = newest.addSecs(-stepSecs * n).toString(Qt::ISODateWithMs);
            const QString title =
                titles.isEmpty() ? prefix + QStringLiteral(" رقم ") + QString::number(n) : titles.at(n);
            // Ten values are bound, up to the status; the others are fixed. Even an approved seed
            // has no approver, and its rating, views and pin are 0.
            store.run(QStringLiteral("INSERT INTO tutorials (") + kColumns +
                          QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', NULL, NULL, '', '', '', 0, 0, 0,"
                                         " 0, 0)"),
                      {prefix + QString::number(n), title, QStringLiteral("وصف ") + QString::number(n),
                       QStringLiteral("المحتوى"), text(*it, "category"), author, text(*it, "author_name"), stamp,
                       stamp, status});
        }
        return ok(Json{{"count", *count}});
    }
    if (const auto it = body->find("request"); it != body->end() && it->is_object()) {
        const QString stamp = now();
        // Puts a request in the table for the requests endpoint to work on, which itself lists and
        // updates but does not add any. It starts as "pending" and without a note.
        store.run(QStringLiteral("INSERT INTO tutorial_requests (user_id, title, description, status, created_at,"
                                 " updated_at) VALUES (?, ?, ?, 'pending', ?, ?)"),
                  {text(*it, "user_id"), text(*it, "title"), text(*it, "description"), stamp, stamp});
        const auto id = store.value(QStringLiteral("SELECT last_insert_rowid()"));
        return ok(Json{{"id", id ? id->toLongLong() : 0}});
    }
    // The remaining case: sets the role of a user who must exist already, so that the rights
    // checks can be tried out.
    const QString userId = text(*body, "user_id").trimmed();
    const QString role = text(*body, "role");
    if (!store.value(QStringLiteral("SELECT 1 FROM users WHERE user_id = ?"), {userId}))
        return fail(404, QStringLiteral("No such user"));
    // A plain user is kept as NULL, whether the role is sent as "user", empty or not at all. Other
    // texts are stored as they come, without a check against known roles.
    store.run(QStringLiteral("UPDATE users SET role = ? WHERE user_id = ?"),
              {role == QLatin1String("user") || role.isEmpty() ? QVariant() : QVariant(role), userId});
    return ok(Json::object());
}

} // namespace

// To be asked before tutorials(), which takes any file other than the control and request ones for
// the main tutorials file.
bool isTutorialsFile(const QString &file)
{
    return file == QLatin1String(kTutorialsFile) || file == QLatin1String(kTutorialRequestsFile) ||
           file == QLatin1String(kTutorialsControlFile);
}

HttpResponse tutorials(OfficeStore &store, const HttpRequest &request, const QString &file)
{
    try {
        // Opened before the tables are made, so their creation, the checks and the writes of a
        // request belong to one transaction. A StoreError leaves the block before commit().
        Transaction tx(store);
        ensureTables(store);
        HttpResponse response;
        if (file == QLatin1String(kTutorialsControlFile)) {
            response = control(store, request);
        } else if (file == QLatin1String(kTutorialRequestsFile)) {
            response = requests(store, request);
        } else {
            // The action is read from the query even for POST; the body may have an action of its
            // own, as for moderate().
            const QString action = request.queryValue(QStringLiteral("action"));
            if (request.method == "GET") {
                // Needs the transaction too: reading one tutorial also writes its view count.
                response = get(store, request, action);
            } else if (request.method == "PUT" && action == QLatin1String("update")) {
                const auto body = bodyObject(request);
                response =
                    body ? update(store, request, *body) : fail(400, QStringLiteral("Body is not a JSON object"));
            } else if (request.method == "POST") {
                // "approve" in the query leads to every kind of moderation; the action in the body
                // then says whether to approve, reject or hide.
                const auto body = bodyObject(request);
                if (!body)
                    response = fail(400, QStringLiteral("Body is not a JSON object"));
                else if (action == QLatin1String("create"))
                    response = create(store, *body);
                else if (action == QLatin1String("delete"))
                    response = remove(store, *body);
                else if (action == QLatin1String("approve"))
                    response = moderate(store, *body);
                else if (action == QLatin1String("pin"))
                    response = pin(store, *body);
                else if (action == QLatin1String("comment"))
                    response = comment(store, *body);
                else
                    response = fail(400, QStringLiteral("Unknown action"));
            } else {
                // Reached by other methods and also by a PUT whose action is not "update".
                response = fail(405, QStringLiteral("Method not allowed"));
            }
        }
        // Refusals come through here as well; their handlers return before writing, so at most
        // newly made tables are kept.
        tx.commit();
        // The delay is for the main file alone, so the control endpoint still answers at once and
        // can take it off again. By now the changes are committed, so a client that gives up
        // waiting may find its change stored; create() allows for that retry.
        if (file == QLatin1String(kTutorialsFile))
            response.delayMs = tutorialsDelayMs();
        return response;
    } catch (const StoreError &e) {
        // The store's own error text becomes the message of the reply, which carries no delay from
        // tutorialsDelayMs().
        return fail(500, QString::fromStdString(e.what()));
    }
}

} // namespace stand_in
