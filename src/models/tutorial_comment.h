/*
 * Defines the in-memory comment record and the adapter that moves it to and from binary form under
 * its type id. The record is a plain copyable value compared field by field, while the adapter
 * carries no data of its own.
 */
#pragma once

#include "kovra/adapters.h"
#include "kovra/value.h"

#include <QString>

#include <optional>

namespace orlumo {

// A comment on a tutorial, or a reply one level under one.
class TutorialComment final : public kovra::KovraObject {
public:
    static constexpr int kTypeId = 12;
    // Reading drops stored numbers from this value up, so a new field needs it raised together
    // with readObject and writeObject.
    static constexpr int kFieldCount = 9;

    QString id;
    QString tutorialId;
    QString userId;
    QString userName;
    QString comment;
    kovra::DateTime createdAt;
    std::optional<QString> parentCommentId; // none for a top-level comment
    // This default serves objects built in code; readObject requires a stored flag and overwrites
    // it.
    bool isApproved = true;
    qint64 likes = 0;

    TutorialComment() = default;
    TutorialComment(const TutorialComment &) = default;
    TutorialComment &operator=(const TutorialComment &) = default;

    QString formattedDate(bool english) const;

    friend bool operator==(const TutorialComment &a, const TutorialComment &b);
};

class TutorialCommentAdapter final : public kovra::ObjectAdapter<TutorialComment> {
public:
    int typeId() const override { return TutorialComment::kTypeId; }
    std::shared_ptr<TutorialComment> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const TutorialComment &comment) override;
    friend bool operator==(const TutorialCommentAdapter &, const TutorialCommentAdapter &) { return true; }
    // Equal adapters must hash alike, and all of them are equal, so the hash depends on the type
    // id alone.
    std::size_t hash() const { return std::hash<int>{}(TutorialComment::kTypeId); }
};

} // namespace orlumo
