#pragma once
// A knowledge-base article; news items and announcements are tutorials too, told apart only by the
// words of their category or tags. Pages live inside their tutorial, never in a box of their own.

#include "kovra/adapters.h"
#include "kovra/value.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class TutorialPage final : public kovra::KovraObject {
public:
    static constexpr int kTypeId = 11;
    static constexpr int kFieldCount = 6;

    QString id; // "1" for the first page, the page number as text for the others
    QString title;
    QString content;
    qint64 pageNumber = 1;
    QString imageUrl; // relative to the tutorial image folder, absolute, or an address
    QStringList attachments;

    TutorialPage() = default;
    TutorialPage(QString id, QString title, QString content, qint64 pageNumber, QString imageUrl = {},
                 QStringList attachments = {});

    friend bool operator==(const TutorialPage &a, const TutorialPage &b);
};

class Tutorial final : public kovra::KovraObject {
public:
    static constexpr int kTypeId = 10;
    static constexpr int kFieldCount = 22;

    QString id;
    QString title;
    QString description;
    std::vector<std::shared_ptr<TutorialPage>> pages;
    QString category; // the category's name
    QString authorId;
    QString authorName;
    kovra::DateTime createdAt;
    kovra::DateTime updatedAt;
    bool isPublished = false;
    QString thumbnailUrl;
    QStringList tags;
    qint64 viewCount = 0;
    double averageRating = 0;
    qint64 totalRatings = 0;
    QStringList attachedImages;
    bool isOfficial = false;
    QString status; // "pending", "approved", "rejected" or "hidden"
    QString rejectedReason;
    std::optional<QString> approvedBy;
    std::optional<kovra::DateTime> approvedAt;
    bool isPinned = false;

    Tutorial() = default;
    // A copy has copies of the pages, not the same ones.
    Tutorial(const Tutorial &other);
    Tutorial &operator=(const Tutorial &other);

    bool isApproved() const { return status == QLatin1String("approved"); }
    // The later of updatedAt and createdAt.
    kovra::DateTime lastActivity() const { return updatedAt > createdAt ? updatedAt : createdAt; }
    // How long ago createdAt was, by the application's clock.
    QString formattedDate(bool english) const;
    // The first page's text, or the description without pages: what travels as "content".
    QString contentText() const;

    // The server's form; keys in the order the server reads them.
    nlohmann::ordered_json toJson() const;
    // Lenient reading of the server's form; a text field holding another kind, an unreadable date or a
    // tag or image that is no text throws (std::runtime_error).
    static std::shared_ptr<Tutorial> fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const Tutorial &a, const Tutorial &b);
};

class TutorialPageAdapter final : public kovra::ObjectAdapter<TutorialPage> {
public:
    int typeId() const override { return TutorialPage::kTypeId; }
    std::shared_ptr<TutorialPage> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const TutorialPage &page) override;
    friend bool operator==(const TutorialPageAdapter &, const TutorialPageAdapter &) { return true; }
    std::size_t hash() const { return std::hash<int>{}(TutorialPage::kTypeId); }
};

class TutorialAdapter final : public kovra::ObjectAdapter<Tutorial> {
public:
    int typeId() const override { return Tutorial::kTypeId; }
    std::shared_ptr<Tutorial> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const Tutorial &tutorial) override;
    friend bool operator==(const TutorialAdapter &, const TutorialAdapter &) { return true; }
    std::size_t hash() const { return std::hash<int>{}(Tutorial::kTypeId); }
};

} // namespace orlumo
