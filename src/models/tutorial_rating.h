#pragma once

#include "kovra/adapters.h"
#include "kovra/value.h"

#include <QString>

namespace orlumo {

// A star rating of a tutorial, kept on this device only.
class TutorialRating final : public kovra::KovraObject {
public:
    static constexpr int kTypeId = 13;
    static constexpr int kFieldCount = 7;

    QString id;
    QString tutorialId;
    QString userId;
    QString userName;
    qint64 rating = 0; // 1 to 5
    QString review;    // trimmed
    kovra::DateTime createdAt;

    TutorialRating() = default;
    TutorialRating(const TutorialRating &) = default;
    TutorialRating &operator=(const TutorialRating &) = default;

    // The id of new comments, replies, ratings and tutorials made here: the process-wide generator's,
    // so two made in one millisecond still differ.
    static QString generateId();

    friend bool operator==(const TutorialRating &a, const TutorialRating &b);
};

class TutorialRatingAdapter final : public kovra::ObjectAdapter<TutorialRating> {
public:
    int typeId() const override { return TutorialRating::kTypeId; }
    std::shared_ptr<TutorialRating> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const TutorialRating &rating) override;
    friend bool operator==(const TutorialRatingAdapter &, const TutorialRatingAdapter &) { return true; }
    std::size_t hash() const { return std::hash<int>{}(TutorialRating::kTypeId); }
};

} // namespace orlumo
