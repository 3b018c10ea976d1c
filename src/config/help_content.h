#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace orlumo {

// The usage tips of one section, in both languages; the English list may be shorter.
struct HelpTopic {
    QString titleAr;
    QString titleEn;
    QStringList tipsAr;
    QStringList tipsEn;
};

// What the help sheet shows for a key in one language.
struct HelpTexts {
    QString header; // "تعليمات — المؤسسات" / "Help — Companies"
    QStringList tips;
    QString closeTooltip;
    QString emptyLine; // shown when tips is empty
};

// The fixed table of help topics by key.
class HelpContent {
public:
    // All twelve topics in their order.
    static const QList<std::pair<QString, HelpTopic>> &topics();
    static std::optional<HelpTopic> get(const QString &key);
    // The header, tips and fixed lines for key; English tips fall back to the Arabic
    // ones when a topic has none, and an unknown key gives the plain "Help" header.
    static HelpTexts textsFor(const QString &key, bool arabic);
    static HelpTexts textsFor(const std::optional<HelpTopic> &topic, bool arabic);
};

} // namespace orlumo
