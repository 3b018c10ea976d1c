/*
 * Stores tutorial comments as numbered fields and rebuilds them from the same layout. The writer's
 * list order and the reader's indexes must agree, because a value's place in the list becomes its
 * stored field number. Both sides go through the tutorial_fields helpers, which throw
 * kovra::TypeError when a required field is absent or of another kind, so a half-filled comment is
 * not returned.
 */
#include "models/tutorial_comment.h"

#include "models/tutorial_fields.h"
#include "utils/record_dates.h"

namespace orlumo {

using kovra::Value;
namespace tf = tutorial_fields;

QString TutorialComment::formattedDate(bool english) const
{
    return tf::ageText(createdAt, nowDateTime(), english);
}

bool operator==(const TutorialComment &a, const TutorialComment &b)
{
    return a.id == b.id && a.tutorialId == b.tutorialId && a.userId == b.userId && a.userName == b.userName &&
           a.comment == b.comment && a.createdAt == b.createdAt && a.parentCommentId == b.parentCommentId &&
           a.isApproved == b.isApproved && a.likes == b.likes;
}

std::shared_ptr<TutorialComment> TutorialCommentAdapter::readObject(kovra::BinaryReader &reader)
{
    // The vector has exactly kFieldCount entries whatever was stored, so f[0] to f[8] can be
    // indexed without a check.
    const std::vector<Value> f = tf::readFields(reader, TutorialComment::kFieldCount);
    auto c = std::make_shared<TutorialComment>();
    c->id = tf::text(f[0], "id");
    c->tutorialId = tf::text(f[1], "tutorialId");
    c->userId = tf::text(f[2], "userId");
    c->userName = tf::text(f[3], "userName");
    c->comment = tf::text(f[4], "comment");
    c->createdAt = tf::date(f[5], "createdAt");
    c->parentCommentId = tf::optionalText(f[6], "parentCommentId");
    c->isApproved = tf::flag(f[7], "isApproved");
    c->likes = tf::integer(f[8], "likes");
    return c;
}

void TutorialCommentAdapter::writeObject(kovra::BinaryWriter &writer, const TutorialComment &c)
{
    // Place in this list is the stored number: isApproved is eighth, so it is written as 7 and
    // read back from f[7].
    tf::writeFields(writer, {c.id, c.tutorialId, c.userId, c.userName, c.comment, c.createdAt,
                             tf::orNull(c.parentCommentId), c.isApproved, c.likes});
}

} // namespace orlumo
