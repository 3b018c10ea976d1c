#pragma once
// The links of a chat message: only runs that begin with "http://", "https://" or "www." (letter case
// as written) up to the next blank. Everything else, markup included, is plain text.

#include "state/message_links.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace orlumo {

// The message split in order; joining the texts gives the message back. A link's target is its own text.
std::vector<MessageSpan> chatMessageSpans(const QString &content);

// Trimmed; "https://" put before anything that does not begin with "http://" or "https://".
QString normalizeChatUrl(const QString &link);

// The web address a link opens, or an invalid one: only http and https addresses with a host are handed
// to the system.
QUrl openableChatLink(const QString &link);

} // namespace orlumo
