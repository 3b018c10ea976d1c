#pragma once
// The parts of an assistant message: plain text, web addresses and e-mail addresses. Only these
// become links; everything else, markup included, is text.

#include <QString>
#include <QUrl>

#include <vector>

namespace orlumo {

struct MessageSpan {
    QString text;
    bool isLink = false;
    QString target; // for a link: what opening it hands to the system

    bool operator==(const MessageSpan &) const = default;
};

// The message split in order; joining the texts gives the message back.
std::vector<MessageSpan> messageSpans(const QString &message);

// The address a link's target opens, or an invalid one when it is nothing the system may be handed:
// only web and mail addresses are.
QUrl openableLink(const QString &target);

} // namespace orlumo
