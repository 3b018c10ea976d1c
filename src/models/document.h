#pragma once

#include "kovra/value.h"

namespace orlumo {

// A named document with its number and expiry, held inside an account.
class Document {
public:
    QString name;
    QString number;
    kovra::DateTime expiryDate;
    kovra::DateTime createdAt; // the time of construction unless given

    Document();

    // Keys: name, number, expiryDate, createdAt (ISO text).
    kovra::Value::Map toMap() const;
    // Missing dates give now; a date that is present must be readable text (kovra::TypeError/FormatError).
    static Document fromMap(const kovra::Value::Map &map);

    // Calendar days from the office's today to the expiry (negative once passed).
    qint64 wholeDaysLeft(const kovra::DateTime &now) const;
    // Expired from the day after its expiry date; on that date it is due today, not expired.
    bool isExpired(const kovra::DateTime &now) const;
    // 0 to 30 days left.
    bool isExpiringSoon(const kovra::DateTime &now) const;
    bool isExpired() const;
    bool isExpiringSoon() const;

    friend bool operator==(const Document &, const Document &) = default;
};

} // namespace orlumo
