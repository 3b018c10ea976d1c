#pragma once

#include <QString>

namespace orlumo {

// Text that is stored or shown for people (status events, logs) without what would let someone act
// as the user: a web address keeps its scheme, host and path but loses its user info, query and
// fragment; a bearer token and the value of a token-, secret- or password-named field become "***".
QString withoutSecrets(const QString &text);

} // namespace orlumo
