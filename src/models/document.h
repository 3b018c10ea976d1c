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

    // Whole days from now to the expiry, truncated toward zero (negative once passed).
    qint64 wholeDaysLeft(const kovra::DateTime &now) const;
    bool isExpired(const kovra::DateTime &now) const { return now > expiryDate; }
    // 0 to 30 whole days left: a document that expired less than a day ago is expired and expiring soon.
    bool isExpiringSoon(const kovra::DateTime &now) const;
    bool isExpired() const;
    bool isExpiringSoon() const;

    friend bool operator==(const Document &, const Document &) = default;
};

} // namespace orlumo
