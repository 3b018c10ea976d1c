#pragma once

#include "kovra/adapters.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orlumo {

// A tutorial category, kept under its id.
class ForumCategory final : public kovra::KovraObject {
public:
    static constexpr int kTypeId = 18;

    ForumCategory(QString id, QString name, QString description, kovra::DateTime createdAt, QString createdBy,
                  bool isActive = true, qint64 postCount = 0);

    QString id;
    QString name;
    QString description;
    kovra::DateTime createdAt;
    QString createdBy;
    bool isActive;
    qint64 postCount;

    // The process-wide id of a category made on this device: never one given before.
    static QString generateId();

    // A row of the server's category list, or nothing for a row without id or name (or one that is not
    // an object). now stands for a missing or unreadable creation time.
    static std::optional<ForumCategory> fromServerRow(const nlohmann::ordered_json &row, const kovra::DateTime &now);
};

// Count byte 7, then fields 0 to 6: text, text, text, date-time, text, flag, integer.
class ForumCategoryAdapter final : public kovra::ObjectAdapter<ForumCategory> {
public:
    int typeId() const override { return ForumCategory::kTypeId; }
    std::shared_ptr<ForumCategory> readObject(kovra::BinaryReader &reader) override;
    void writeObject(kovra::BinaryWriter &writer, const ForumCategory &category) override;

    friend bool operator==(const ForumCategoryAdapter &, const ForumCategoryAdapter &) { return true; }
    std::size_t hash() const { return std::hash<int>{}(ForumCategory::kTypeId); }
};

} // namespace orlumo
