/*
 * Turns a category row of server JSON into a ForumCategory, and carries categories through the
 * numbered binary fields of a box. Rows are read leniently: scalars of another kind become text,
 * and a bad date or count has a fallback, but a row without a usable id and name gives nothing.
 * Box records are read strictly, so a missing field or one of another kind throws.
 */
#include "models/forum_category.h"

#include "models/numbered_fields.h"
#include "utils/monotonic_id.h"
#include "utils/record_dates.h"

#include <cmath>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

// A member as text: texts as they are, numbers in decimal, flags as words; nothing when absent or null.
// A list or an object has no text form.
std::optional<QString> textOf(const Json &row, const char *key, bool *unreadable = nullptr)
{
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return it->is_number_unsigned() ? QString::number(it->get<quint64>()) : QString::number(it->get<qint64>());
    if (it->is_number_float()) {
        // Below 9.0e15 a double still holds whole numbers exactly, so 12.0 becomes "12" and an id
        // sent as a float matches the same id sent as an integer. Other values get 17 significant
        // digits, enough to read back the same double.
        const double d = it->get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Set only for a list or an object and never cleared here, so one flag can serve several
    // calls.
    if (unreadable)
        *unreadable = true;
    return std::nullopt;
}

qint64 postCountOf(const Json &row)
{
    const auto it = row.find("tutorials_count");
    if (it == row.end())
        return 0;
    if (it->is_number_integer())
        return it->is_number_unsigned() ? qint64(it->get<quint64>()) : it->get<qint64>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // The bound stays under the qint64 limit of about 9.22e18, since casting a larger double
        // is undefined. Fractions are cut: 12.9 counts as 12.
        return std::isfinite(d) && std::fabs(d) < 9.0e18 ? qint64(std::trunc(d)) : 0;
    }
    if (it->is_string()) {
        bool good = false;
        // The whole text must be a decimal integer: "12" gives 12, while "12.5" gives 0.
        const qint64 n = QString::fromStdString(it->get<std::string>()).toLongLong(&good, 10);
        return good ? n : 0;
    }
    return 0;
}

} // namespace

ForumCategory::ForumCategory(QString id_, QString name_, QString description_, kovra::DateTime createdAt_,
                             QString createdBy_, bool isActive_, qint64 postCount_)
    : id(std::move(id_)), name(std::move(name_)), description(std::move(description_)), createdAt(createdAt_),
      createdBy(std::move(createdBy_)), isActive(isActive_), postCount(postCount_)
{
}

QString ForumCategory::generateId()
{
    return nextMonotonicId();
}

std::optional<ForumCategory> ForumCategory::fromServerRow(const Json &row, const kovra::DateTime &now)
{
    if (!row.is_object())
        return std::nullopt;
    bool unreadable = false;
    const QString id = textOf(row, "id", &unreadable).value_or(QString());
    const QString name = textOf(row, "name", &unreadable).value_or(QString());
    if (unreadable || id.isEmpty() || name.isEmpty())
        return std::nullopt;

    // A row without is_active is inactive, unlike the constructor's default of true.
    bool active = false;
    if (const auto it = row.find("is_active"); it != row.end()) {
        // Only the number 1 or the flag true: the text "1" is not.
        active = (it->is_boolean() && it->get<bool>()) || (it->is_number_integer() && it->get<qint64>() == 1) ||
                 (it->is_number_float() && it->get<double>() == 1.0);
    }
    kovra::DateTime createdAt = now;
    if (const std::optional<QString> text = textOf(row, "created_at")) {
        if (const std::optional<kovra::DateTime> parsed = parseIsoDateTime(*text))
            createdAt = parsed->toLocal();
    }
    // No unreadable flag is passed for these members, so a list in one of them takes the fallback
    // and does not reject the row.
    return ForumCategory(id, name, textOf(row, "description").value_or(QString()), createdAt,
                         textOf(row, "created_by").value_or(QStringLiteral("server")), active, postCountOf(row));
}

std::shared_ptr<ForumCategory> ForumCategoryAdapter::readObject(kovra::BinaryReader &reader)
{
    // All pairs are read before the first field is taken, so the unspecified order in which the
    // arguments below are evaluated cannot disturb the reader.
    const NumberedFields f(reader, "ForumCategory");
    return std::make_shared<ForumCategory>(f.text(0), f.text(1), f.text(2), f.dateTime(3), f.text(4), f.flag(5),
                                           f.integer(6));
}

void ForumCategoryAdapter::writeObject(kovra::BinaryWriter &writer, const ForumCategory &c)
{
    // A value's place in this list is its field number, so the order must match the numbers in
    // readObject.
    writeNumberedFields(writer, {c.id, c.name, c.description, c.createdAt, c.createdBy, c.isActive, c.postCount});
}

} // namespace orlumo
