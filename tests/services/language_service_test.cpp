/*
 * Checks how the interface language is chosen, applied and remembered. A LanguageService reads the
 * stored text through parseLocale, and a change sets the language code and layout direction of the
 * whole process, announces itself and is then stored. The _tr helper and AppLocalizations take
 * their texts from that shared code. Because code and direction outlive a single service, a test
 * that depends on their starting value sets it first. Building a second service on the same
 * settings plays a restart.
 */
#include "generated/app_localizations.h"
#include "services/app/language_service.h"
#include "support/fixture.h"
#include "utils/text.h"

#include <QGuiApplication>
#include <QSignalSpy>

using namespace orlumo;
using orlumo::test::OrlumoTest;

namespace {
// Taken from the service's own constant, so the tests look at the key it really uses.
const QString key = QString::fromLatin1(LanguageService::settingsKey);
}

class LanguageServiceTest : public OrlumoTest {};

TEST(LocaleParsing, SplitsAtUnderscoresAsStored)
{
    struct Case {
        QString text;
        QString language;
        QString country;
    };
    // A country is read just from texts of exactly two parts. "en_US" splits into "en" and "US",
    // while "zh_Hant_TW" has three parts and keeps the language alone. Empty parts stay empty:
    // "_US" gives a country without a language.
    const Case cases[] = {
        {"ar_SA", "ar", "SA"}, {"en_US", "en", "US"}, {"en", "en", ""}, {"zh_Hant_TW", "zh", ""},
        {"fr_FR", "fr", "FR"}, {"en_", "en", ""},     {"", "", ""},     {"_US", "", "US"},
    };
    for (const Case &c : cases) {
        const AppLocale l = LanguageService::parseLocale(c.text);
        EXPECT_EQ(l.languageCode, c.language) << c.text.toStdString();
        EXPECT_EQ(l.countryCode, c.country) << c.text.toStdString();
    }
}

TEST(LocaleParsing, LanguageNames)
{
    EXPECT_EQ(LanguageService::getLanguageName({"ar", "SA"}), QStringLiteral("العربية"));
    EXPECT_EQ(LanguageService::getLanguageName({"en", ""}), QStringLiteral("English"));
    // A language without a display name comes back as its own code.
    EXPECT_EQ(LanguageService::getLanguageName({"fr", "FR"}), QStringLiteral("fr"));
}

TEST_F(LanguageServiceTest, FirstStartIsArabicRightToLeftAndStoresNothing)
{
    // Starts from the opposite language and direction, so the checks below cannot pass on values
    // that were already right.
    setCurrentLanguageCode("en");
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    LanguageService service(ctx());
    QSignalSpy spy(&service, &LanguageService::languageChanged);
    service.initialize();
    // Applying the default is not a choice: listeners are not told and, as the last check shows,
    // no key is written.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(service.locale(), AppLocale::arabicSaudi());
    EXPECT_TRUE(service.isArabic());
    EXPECT_EQ(currentLanguageCode(), "ar");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_FALSE(settings().contains(key));
}

TEST_F(LanguageServiceTest, ToggleTwiceReturnsToArabicAndStoresEachChoice)
{
    LanguageService service(ctx());
    QSignalSpy spy(&service, &LanguageService::languageChanged);

    service.toggleLanguage();
    EXPECT_EQ(service.locale(), AppLocale::englishUs());
    EXPECT_EQ(currentLanguageCode(), "en");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    // Language, underscore, country: the form that parseLocale splits again on the next start.
    EXPECT_EQ(settings().getString(key), "en_US");

    service.toggleLanguage();
    EXPECT_EQ(service.locale(), AppLocale::arabicSaudi());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(settings().getString(key), "ar_SA");
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(LanguageServiceTest, ChoosingTheCurrentLanguageChangesAndStoresNothing)
{
    LanguageService service(ctx());
    QSignalSpy spy(&service, &LanguageService::languageChanged);
    // The service is Arabic from the start, so this asks for what it already has. It must return
    // without a signal and without writing the key.
    service.changeLanguage(AppLocale::arabicSaudi());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(settings().contains(key));
}

TEST_F(LanguageServiceTest, ListenersHearBeforeTheChoiceIsStoredAndSeeTheNewTexts)
{
    LanguageService service(ctx());
    // An optional, to tell a missing key from an empty text.
    std::optional<QString> storedWhenHeard;
    QString textWhenHeard;
    // The listener runs inside changeLanguage, so it catches the moment between switching the
    // texts and storing the choice.
    QObject::connect(&service, &LanguageService::languageChanged, [&] {
        storedWhenHeard = settings().getString(key);
        textWhenHeard = _tr("عربي", "English");
    });
    service.changeLanguage(AppLocale::englishUs());
    EXPECT_FALSE(storedWhenHeard.has_value());
    EXPECT_EQ(textWhenHeard, "English");
    EXPECT_EQ(settings().getString(key), "en_US");
}

TEST_F(LanguageServiceTest, StoredChoiceAppliesOnTheNextStart)
{
    struct Case {
        QString stored;
        AppLocale locale;
        QString textLanguage;
        Qt::LayoutDirection direction;
    };
    // Locale and text language are separate columns because they can differ: for "fr_FR" the
    // service keeps the stored locale while texts and direction fall back to Arabic.
    const Case cases[] = {
        {"en_US", {"en", "US"}, "en", Qt::LeftToRight},
        {"en", {"en", ""}, "en", Qt::LeftToRight},
        {"ar_SA", {"ar", "SA"}, "ar", Qt::RightToLeft},
        // No texts exist for French: the interface stays Arabic, as the first supported language.
        {"fr_FR", {"fr", "FR"}, "ar", Qt::RightToLeft},
    };
    for (const Case &c : cases) {
        settings().setString(key, c.stored);
        LanguageService service(ctx());
        QSignalSpy spy(&service, &LanguageService::languageChanged);
        service.initialize();
        // A stored choice is announced once, even when it is Arabic. A first start, with nothing
        // stored, stays silent.
        EXPECT_EQ(spy.count(), 1) << c.stored.toStdString();
        EXPECT_EQ(service.locale(), c.locale) << c.stored.toStdString();
        EXPECT_EQ(currentLanguageCode(), c.textLanguage) << c.stored.toStdString();
        EXPECT_EQ(QGuiApplication::layoutDirection(), c.direction) << c.stored.toStdString();
    }
}

TEST_F(LanguageServiceTest, StoredEnglishWithoutCountryTogglesToArabic)
{
    settings().setString(key, "en");
    LanguageService service(ctx());
    service.initialize();
    EXPECT_FALSE(service.isArabic());
    EXPECT_EQ(LanguageService::getLanguageName(service.locale()), "English");
    // The stored "en" is not equal to the en_US locale, yet it counts as English. A toggle that
    // compared whole locales could go to en_US first instead of Arabic.
    service.toggleLanguage();
    EXPECT_EQ(service.locale(), AppLocale::arabicSaudi());
    EXPECT_EQ(settings().getString(key), "ar_SA");
}

TEST_F(LanguageServiceTest, TextObjectsFollowTheLanguageAndRefuseOthers)
{
    // The language alone decides which texts are used: English comes with and without a country
    // here, and so does Arabic.
    EXPECT_EQ(AppLocalizations::of({"ar", "SA"}).join(), QStringLiteral("انضمام"));
    EXPECT_EQ(AppLocalizations::of({"en", ""}).join(), "Join");
    EXPECT_EQ(AppLocalizations::of({"en", "US"}).tr("نعم", "Yes"), "Yes");
    EXPECT_EQ(AppLocalizations::of({"ar", ""}).tr("نعم", "Yes"), QStringLiteral("نعم"));
    try {
        AppLocalizations::of({"fr", "FR"});
        FAIL() << "an unsupported locale must be refused";
    } catch (const std::invalid_argument &e) {
        // The message has to name the refused locale in its stored form.
        EXPECT_NE(std::string(e.what()).find("fr_FR"), std::string::npos);
    }

    LanguageService service(ctx());
    // Asked again after the toggle, since current follows the language of the process at the time
    // of the call.
    EXPECT_EQ(AppLocalizations::current().localeName(), "ar");
    service.toggleLanguage();
    EXPECT_EQ(AppLocalizations::current().localeName(), "en");
}
