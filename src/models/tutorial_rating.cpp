/*
 * Stores tutorial ratings as seven numbered fields and rebuilds them in the same order through the
 * tutorial_fields helpers. No field is optional, so a record that lacks one makes the read throw
 * instead of returning a partly filled rating. New ids come from the shared generator.
 */
#include "models/tutorial_rating.h"

#include "models/tutorial_fields.h"
#include "utils/monotonic_id.h"

namespace orlumo {

using kovra::Value;
namespace tf = tutorial_fields;

QString TutorialRating::generateId()
{
    return nextMonotonicId();
}

bool operator==(const TutorialRating &a, const TutorialRating &b)
{
    return a.id == b.id && a.tutorialId == b.tutorialId && a.userId == b.userId && a.userName == b.userName &&
           a.rating == b.rating && a.review == b.review && a.createdAt == b.createdAt;
}

std::shared_ptr<TutorialRating> TutorialRatingAdapter::readObject(kovra::BinaryReader &reader)
{
    const std::vector<Value> f = tf::readFields(reader, TutorialRating::kFieldCount);
    auto r = std::make_shared<TutorialRating>();
    r->id = tf::text(f[0], "id");
    r->tutorialId = tf::text(f[1], "tutorialId");
    r->userId = tf::text(f[2], "userId");
    r->userName = tf::text(f[3], "userName");
    r->rating = tf::integer(f[4], "rating");
    r->review = tf::text(f[5], "review");
    r->createdAt = tf::date(f[6], "createdAt");
    return r;
}

void TutorialRatingAdapter::writeObject(kovra::BinaryWriter &writer, const TutorialRating &r)
{
    // The order fixes the stored numbers: rating is fifth, so it is written as 4 and read from
    // f[4]. Moving an entry would misread ratings already stored.
    tf::writeFields(writer, {r.id, r.tutorialId, r.userId, r.userName, r.rating, r.review, r.createdAt});
}

} // namespace orlumo
