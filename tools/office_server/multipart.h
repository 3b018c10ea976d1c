#pragma once
// Reading a multipart body (multipart/related of Drive uploads, multipart/form-data of forms).

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace stand_in {

struct BodyPart {
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QByteArray header(const QByteArray &lowerName) const;
};

// A parameter of a header value such as `multipart/related; boundary="x"`, unquoted.
QByteArray headerParameter(const QByteArray &value, const QByteArray &name);

// The parts of body, split at the boundary named by contentType; nothing when the body does not
// follow the form (no boundary, no closing delimiter).
std::optional<QList<BodyPart>> parseMultipart(const QByteArray &contentType, const QByteArray &body);

} // namespace stand_in
