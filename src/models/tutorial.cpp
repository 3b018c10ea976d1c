/*
 * Copies and compares tutorials with their pages and converts them to and from two outside forms,
 * the server's JSON and the box layout. The JSON carries a single text, so toJson sends the first
 * page or the description and fromJson builds at most one page from it; the box layout keeps the
 * whole page list. fromJson reads through small field helpers that differ in strictness: some
 * throw on a wrong kind, others fall back to zero, false or a text form. The box adapters work by
 * field position, so reader and writer must list the fields in the same order.
 */
#include "models/tutorial.h"

#include "kovra/errors.h"
#include "models/tutorial_fields.h"
#include "utils/record_dates.h"

#include <cmath>
#include <stdexcept>

namespace orlumo {

using kovra::Value;
using Json = nlohmann::ordered_json;
namespace tf = tutorial_fields;

TutorialPage::TutorialPage(QString id_, QString title_, QString content_, qint64 pageNumber_, QString imageUrl_,
                           QStringList attachments_)
    : id(std::move(id_)), title(std::move(title_)), content(std::move(content_)), pageNumber(pageNumber_),
      imageUrl(std::move(imageUrl_)), attachments(std::move(attachments_))
{
}

bool operator==(const TutorialPage &a, const TutorialPage &b)
{
    return a.id == b.id && a.title == b.title && a.content == b.content && a.pageNumber == b.pageNumber &&
           a.imageUrl == b.imageUrl && a.attachments == b.attachments;
}

// Copies the base, then leaves the members to the assignment operator, so a new field has to be
// added there to be copied by either route.
Tutorial::Tutorial(const Tutorial &other) : kovra::KovraObject(other)
{
    *this = other;
}

Tutorial &Tutorial::operator=(const Tutorial &other)
{
    // Without this check, assigning a tutorial to itself would clear its pages before the loop
    // below could copy them.
    if (this == &other)
        return *this;
    id = other.id;
    title = other.title;
    description = other.description;
    pages.clear();
    // Each page is cloned, so editing a page of the copy leaves the source alone. The pointers in
    // the list must not be null, here and in the comparison.
    for (const auto &page : other.pages)
        pages.push_back(std::make_shared<TutorialPage>(*page));
    category = other.category;
    authorId = other.authorId;
    authorName = other.authorName;
    createdAt = other.createdAt;
    updatedAt = other.updatedAt;
    isPublished = other.isPublished;
    thumbnailUrl = other.thumbnailUrl;
    tags = other.tags;
    viewCount = other.viewCount;
    averageRating = other.averageRating;
    totalRatings = other.totalRatings;
    attachedImages = other.attachedImages;
    isOfficial = other.isOfficial;
    status = other.status;
    rejectedReason = other.rejectedReason;
    approvedBy = other.approvedBy;
    approvedAt = other.approvedAt;
    isPinned = other.isPinned;
    return *this;
}

QString Tutorial::formattedDate(bool english) const
{
    return tf::ageText(createdAt, nowDateTime(), english);
}

QString Tutorial::contentText() const
{
    return pages.empty() ? description : pages.front()->content;
}

bool operator==(const Tutorial &a, const Tutorial &b)
{
    // Equal sizes make the index into b.pages valid below. Pages are compared by value, not by
    // pointer, so a copy with its cloned pages still equals its source.
    if (a.pages.size() != b.pages.size())
        return false;
    for (std::size_t i = 0; i < a.pages.size(); ++i) {
        if (!(*a.pages[i] == *b.pages[i]))
            return false;
    }
    return a.id == b.id && a.title == b.title && a.description == b.description && a.category == b.category &&
           a.authorId == b.authorId && a.authorName == b.authorName && a.createdAt == b.createdAt &&
           a.updatedAt == b.updatedAt && a.isPublished == b.isPublished && a.thumbnailUrl == b.thumbnailUrl &&
           a.tags == b.tags && a.viewCount == b.viewCount && a.averageRating == b.averageRating &&
           a.totalRatings == b.totalRatings && a.attachedImages == b.attachedImages && a.isOfficial == b.isOfficial &&
           a.status == b.status && a.rejectedReason == b.rejectedReason && a.approvedBy == b.approvedBy &&
           a.approvedAt == b.approvedAt && a.isPinned == b.isPinned;
}

// ---- server form

Json Tutorial::toJson() const
{
    // ordered_json keeps keys in the order they are inserted, so moving one of these assignments
    // also moves its key in the output.
    Json j = Json::object();
    auto s = [](const QString &t) { return t.toStdString(); };
    j["id"] = s(id);
    j["title"] = s(title);
    j["description"] = s(description);
    // Later pages do not travel: a tutorial with three pages comes back from fromJson with one.
    // One without pages sends its description and comes back with that text as page 1.
    j["content"] = s(contentText());
    j["category"] = s(category);
    j["author_id"] = s(authorId);
    j["author_name"] = s(authorName);
    j["created_at"] = s(createdAt.toIso8601());
    j["updated_at"] = s(updatedAt.toIso8601());
    // Flags go out as 1 or 0, which isSet accepts on the way back.
    j["is_published"] = isPublished ? 1 : 0;
    j["is_official"] = isOfficial ? 1 : 0;
    j["status"] = s(status);
    j["rejected_reason"] = s(rejectedReason);
    j["approved_by"] = approvedBy ? Json(s(*approvedBy)) : Json(nullptr);
    j["approved_at"] = approvedAt ? Json(s(approvedAt->toIso8601())) : Json(nullptr);
    j["thumbnail_url"] = s(thumbnailUrl);
    // The comma is the separator, so a tag must not contain one: "a,b" would come back as two
    // tags.
    j["tags"] = s(tags.join(u','));
    j["view_count"] = viewCount;
    j["average_rating"] = averageRating;
    j["total_ratings"] = totalRatings;
    j["is_pinned"] = isPinned ? 1 : 0;
    Json images = Json::array();
    for (const QString &image : attachedImages)
        images.push_back(s(image));
    j["images"] = std::move(images);
    // The images go out twice, as a list under "images" and as comma text here. fromJson looks at
    // this key first.
    j["attached_images"] = s(attachedImages.join(u','));
    return j;
}

namespace {

// Being noreturn, it lets callers use the value right after their check without an else branch. A
// message reads like "tutorial tags: a list item is not text".
[[noreturn]] void unreadable(const char *key, const char *why)
{
    throw std::runtime_error(std::string("tutorial ") + key + ": " + why);
}

// Treats a missing key and an explicit null alike, as nullptr, so the callers need a single test.
// The pointer leads into j and is valid only while j lives unchanged.
const Json *member(const Json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The value must already be known to be text; get throws on another kind.
QString str(const Json &v)
{
    return QString::fromStdString(v.get<std::string>());
}

// A number as the server writes it in text: whole numbers without a decimal point.
QString numberText(const Json &v)
{
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    if (v.is_number_unsigned())
        return QString::number(v.get<quint64>());
    return QString::fromStdString(v.dump());
}

// The strict reader: missing or null gives empty text, but a number or a list throws. Use textForm
// where the server may send another kind.
QString textField(const Json &j, const char *key)
{
    const Json *v = member(j, key);
    if (!v)
        return {};
    if (!v->is_string())
        unreadable(key, "not text");
    return str(*v);
}

// Any value as text: text as it is, a number's digits, anything else as its JSON.
QString textForm(const Json &j, const char *key)
{
    // Accepts every kind: 42 gives "42" and true gives "true", where textField would throw.
    const Json *v = member(j, key);
    if (!v)
        return {};
    if (v->is_string())
        return str(*v);
    if (v->is_number())
        return numberText(*v);
    return QString::fromStdString(v->dump());
}

// Only true and the number 1 count as set; 2, the text "1" and a missing key all give false.
bool isSet(const Json &j, const char *key)
{
    const Json *v = member(j, key);
    if (!v)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    return v->is_number() && v->get<double>() == 1.0;
}

// A missing time becomes the current time, but one that is present and unreadable throws instead
// of being replaced.
kovra::DateTime timeField(const Json &j, const char *key)
{
    const Json *v = member(j, key);
    if (!v)
        return nowDateTime();
    if (!v->is_string())
        unreadable(key, "not text");
    const auto parsed = parseIsoDateTime(str(*v));
    if (!parsed)
        unreadable(key, "not a date");
    return *parsed;
}

qint64 countField(const Json &j, const char *key)
{
    const Json *v = member(j, key);
    if (!v)
        return 0;
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number()) {
        const double d = std::trunc(v->get<double>());
        // The fraction is cut towards zero, so 3.9 gives 3 and -3.9 gives -3. The bound lies just
        // below the largest qint64, about 9.22e18, because converting a double outside that range
        // is undefined; such values give 0.
        return std::isfinite(d) && std::abs(d) < 9.2e18 ? qint64(d) : 0;
    }
    if (v->is_string()) {
        bool good = false;
        // The whole text must be an integer: "12" gives 12, but "12.5" gives 0, although the
        // number 12.5 gives 12.
        const qint64 n = str(*v).toLongLong(&good);
        return good ? n : 0;
    }
    return 0;
}

double realField(const Json &j, const char *key)
{
    const Json *v = member(j, key);
    if (!v)
        return 0;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string()) {
        bool good = false;
        const double d = str(*v).toDouble(&good);
        return good ? d : 0;
    }
    return 0;
}

// A JSON list of texts without the empty ones, or a text split at commas without the empty pieces.
QStringList listOrCommaText(const Json &v, const char *key)
{
    QStringList out;
    if (v.is_array()) {
        // List items are not split, so a comma inside one stays part of it. One item that is not
        // text rejects the whole tutorial.
        for (const Json &item : v) {
            if (!item.is_string())
                unreadable(key, "a list item is not text");
            const QString t = str(item);
            if (!t.isEmpty())
                out << t;
        }
        return out;
    }
    const QString joined = v.is_string() ? str(v) : QString::fromStdString(v.dump());
    // Pieces are not trimmed: "a,, b" gives "a" and " b". A lone number such as 5 arrives here as
    // the text "5" and gives one item.
    return joined.split(u',', Qt::SkipEmptyParts);
}

} // namespace

std::shared_ptr<Tutorial> Tutorial::fromJson(const Json &j)
{
    if (!j.is_object())
        throw std::runtime_error("tutorial: not an object");
    auto t = std::make_shared<Tutorial>();
    // Status is settled first because isPublished is derived from it below. Without a status the
    // old-style flag decides: is_published 1 gives "approved", anything else "pending".
    if (const Json *s = member(j, "status")) {
        if (!s->is_string())
            unreadable("status", "not text");
        t->status = str(*s);
    } else {
        t->status = isSet(j, "is_published") ? QStringLiteral("approved") : QStringLiteral("pending");
    }
    t->id = textForm(j, "id");
    t->title = textField(j, "title");
    t->description = textField(j, "description");
    t->category = textField(j, "category");
    t->authorId = textField(j, "author_id");
    t->authorName = textField(j, "author_name");
    t->thumbnailUrl = textField(j, "thumbnail_url");
    t->rejectedReason = textField(j, "rejected_reason");
    const QString content = textForm(j, "content");
    // The page takes its title from t->title, so the title must be read before this. Empty content
    // adds no page, and contentText then falls back to the description.
    if (!content.isEmpty())
        t->pages.push_back(std::make_shared<TutorialPage>(QStringLiteral("1"), t->title, content, 1));
    t->createdAt = timeField(j, "created_at");
    t->updatedAt = timeField(j, "updated_at");
    // Follows the status, not the is_published key: a tutorial with status "hidden" and
    // is_published 1 ends up unpublished.
    t->isPublished = t->isApproved();
    t->isOfficial = isSet(j, "is_official");
    t->isPinned = isSet(j, "is_pinned");
    if (const Json *tags = member(j, "tags"))
        t->tags = listOrCommaText(*tags, "tags");
    t->viewCount = countField(j, "view_count");
    t->totalRatings = countField(j, "total_ratings");
    t->averageRating = realField(j, "average_rating");
    const Json *images = member(j, "attached_images");
    const char *imagesKey = "attached_images";
    // "images" is consulted only when "attached_images" is missing or null. An empty text there
    // counts as present and means no images. imagesKey follows the choice so that an error names
    // the key actually read.
    if (!images) {
        images = member(j, "images");
        imagesKey = "images";
    }
    // Another kind, such as a number or an object, is ignored here, whereas tags would turn it
    // into text and split it.
    if (images && (images->is_array() || images->is_string()))
        t->attachedImages = listOrCommaText(*images, imagesKey);
    if (const Json *by = member(j, "approved_by")) {
        if (!by->is_string())
            unreadable("approved_by", "not text");
        t->approvedBy = str(*by);
    }
    if (const Json *at = member(j, "approved_at")) {
        const QString text = at->is_string() ? str(*at) : QString::fromStdString(at->dump());
        // An unreadable approval time just leaves approvedAt empty, unlike created_at and
        // updated_at, which throw.
        if (const auto parsed = parseIsoDateTime(text))
            t->approvedAt = *parsed;
    }
    return t;
}

// ---- box layouts

std::shared_ptr<TutorialPage> TutorialPageAdapter::readObject(kovra::BinaryReader &reader)
{
    // The index into f is the field's position in writeObject, running from 0 to kFieldCount - 1.
    const std::vector<Value> f = tf::readFields(reader, TutorialPage::kFieldCount);
    auto p = std::make_shared<TutorialPage>();
    p->id = tf::text(f[0], "id");
    p->title = tf::text(f[1], "title");
    p->content = tf::text(f[2], "content");
    p->pageNumber = tf::integer(f[3], "pageNumber");
    p->imageUrl = tf::text(f[4], "imageUrl");
    p->attachments = tf::textList(f[5], "attachments");
    return p;
}

void TutorialPageAdapter::writeObject(kovra::BinaryWriter &writer, const TutorialPage &p)
{
    tf::writeFields(writer, {p.id, p.title, p.content, p.pageNumber, p.imageUrl, p.attachments});
}

std::shared_ptr<Tutorial> TutorialAdapter::readObject(kovra::BinaryReader &reader)
{
    const std::vector<Value> f = tf::readFields(reader, Tutorial::kFieldCount);
    auto t = std::make_shared<Tutorial>();
    t->id = tf::text(f[0], "id");
    t->title = tf::text(f[1], "title");
    t->description = tf::text(f[2], "description");
    // Checked by hand so that the error names the field and the type found.
    if (!f[3].isList())
        throw kovra::TypeError(QStringLiteral("field pages holds %1, not a list").arg(f[3].typeName()));
    for (const Value &page : f[3].toList())
        t->pages.push_back(page.as<TutorialPage>());
    t->category = tf::text(f[4], "category");
    t->authorId = tf::text(f[5], "authorId");
    t->authorName = tf::text(f[6], "authorName");
    t->createdAt = tf::date(f[7], "createdAt");
    t->updatedAt = tf::date(f[8], "updatedAt");
    t->isPublished = tf::flag(f[9], "isPublished");
    t->thumbnailUrl = tf::text(f[10], "thumbnailUrl");
    t->tags = tf::textList(f[11], "tags");
    t->viewCount = tf::integer(f[12], "viewCount");
    t->averageRating = tf::real(f[13], "averageRating");
    t->totalRatings = tf::integer(f[14], "totalRatings");
    t->attachedImages = tf::textList(f[15], "attachedImages");
    t->isOfficial = tf::flag(f[16], "isOfficial");
    t->status = tf::text(f[17], "status");
    t->rejectedReason = tf::text(f[18], "rejectedReason");
    t->approvedBy = tf::optionalText(f[19], "approvedBy");
    t->approvedAt = tf::optionalDate(f[20], "approvedAt");
    t->isPinned = tf::flag(f[21], "isPinned");
    return t;
}

void TutorialAdapter::writeObject(kovra::BinaryWriter &writer, const Tutorial &t)
{
    // The pages are wrapped as values that share the same page objects, and go into the box as one
    // list in field 3.
    Value::List pages;
    pages.reserve(t.pages.size());
    for (const auto &page : t.pages)
        pages.emplace_back(page);
    // The order is the layout: inserting a field in the middle would shift every later index in
    // readObject. A change has to be made here, in readObject and in kFieldCount together. The two
    // optional approval fields go through orNull, matching optionalText and optionalDate on the
    // reading side.
    tf::writeFields(writer, {t.id,
                             t.title,
                             t.description,
                             Value(std::move(pages)),
                             t.category,
                             t.authorId,
                             t.authorName,
                             t.createdAt,
                             t.updatedAt,
                             t.isPublished,
                             t.thumbnailUrl,
                             t.tags,
                             t.viewCount,
                             t.averageRating,
                             t.totalRatings,
                             t.attachedImages,
                             t.isOfficial,
                             t.status,
                             t.rejectedReason,
                             tf::orNull(t.approvedBy),
                             tf::orNull(t.approvedAt),
                             t.isPinned});
}

} // namespace orlumo
