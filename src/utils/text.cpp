/*
 * Holds the interface language code, announces its changes and builds counted phrases in Arabic or
 * English. The phrases are made for the language at the moment of the call, so after a switch they
 * have to be asked for again, which followLanguage lets a caller do.
 */
#include "utils/text.h"

namespace orlumo {

namespace {
QString &languageCode()
{
    static QString code = QStringLiteral("ar");
    return code;
}
} // namespace

QString currentLanguageCode()
{
    return languageCode();
}

void setCurrentLanguageCode(const QString &code)
{
    if (languageCode() == code)
        return;
    // Stored before the signal goes out, so that slots calling isArabic() or _tr() already see the
    // new language.
    languageCode() = code;
    emit LanguageSignal::instance().changed();
}

LanguageSignal &LanguageSignal::instance()
{
    static LanguageSignal signal;
    return signal;
}

void followLanguage(QObject *owner, std::function<void()> apply)
{
    // Called before the move below, which leaves apply unusable here.
    apply();
    QObject::connect(&LanguageSignal::instance(), &LanguageSignal::changed, owner, std::move(apply));
}

} // namespace orlumo

namespace orlumo {

QString countedText(qint64 n, const CountedNoun &noun, bool arabic)
{
    const QString number = QString::number(n);
    if (!arabic)
        return number + u' ' + QString::fromUtf8(n == 1 || n == -1 ? noun.englishOne : noun.englishMany);
    const qint64 a = n < 0 ? -n : n;
    // A count below zero (days past a date) keeps its number and sign.
    if (n == 1)
        return QString::fromUtf8(noun.one) + QStringLiteral(" واحد");
    if (n == 2)
        return QString::fromUtf8(noun.two);
    // The last two digits choose the form: 105 has tail 5 and takes few, 111 has 11 and takes
    // many, 202 has 2 and takes the singular.
    const qint64 tail = a % 100;
    if (tail >= 3 && tail <= 10)
        return number + u' ' + QString::fromUtf8(noun.few);
    if (tail >= 11)
        return number + u' ' + QString::fromUtf8(noun.many);
    return number + u' ' + QString::fromUtf8(noun.one); // 0, 100, 101, 102, ...
}

QString countedText(qint64 n, const CountedNoun &noun)
{
    return countedText(n, noun, isArabic());
}

QString dayCountText(qint64 days)
{
    static constexpr CountedNoun day{"يوم", "يومان", "أيام", "يوماً", "day", "days"};
    return countedText(days, day);
}

QString attachmentCountText(qint64 count)
{
    static constexpr CountedNoun attachment{"مرفق", "مرفقان", "مرفقات", "مرفقاً", "attachment", "attachments"};
    return countedText(count, attachment);
}

} // namespace orlumo
