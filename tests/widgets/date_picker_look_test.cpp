// The application's two date pickers look alike, and the month grid keeps the Saudi week: Sunday
// first, Friday and Saturday the weekend, in the light look and the dark one.
#include "support/looks.h"
#include "support/shots.h"
#include "utils/app_theme.h"
#include "widget_fixture.h"
#include "widgets/accounts/account_form_parts.h"
#include "widgets/date_picker_look.h"
#include "widgets/dialog_overlay.h"
#include "widgets/flexible_date_picker_dialog.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>

#include <string_view>

using namespace orlumo;
using orlumo::test::WidgetTest;

class DatePickerLookTest : public WidgetTest {
protected:
    // Puts back the light look and Arabic, which the tests here change, so that a later test does
    // not inherit the last look or language of a loop.
    void TearDown() override
    {
        test::applyLook(false);
        test::applyLanguage(QStringLiteral("ar"));
        WidgetTest::TearDown();
    }
    void openCalendar()
    {
        // A fixed date, Monday 4 January 2027, keeps the pictures the same whatever day the test
        // runs.
        showCalendarPicker(window(), QDate(2027, 1, 4), firstPickableDay(), lastPickableDay(),
                           [](std::optional<QDate>) {});
        QApplication::processEvents();
    }
    void openFlexible()
    {
        // The dates come in another order than in openCalendar(): here the starting date stands
        // between the limits, there it comes before them.
        showFlexibleDatePicker(window(), QDate(2000, 1, 1), QDate(2027, 1, 4), QDate(2050, 12, 31),
                               [](std::optional<QDate>) {});
        QApplication::processEvents();
    }
    // Takes the object name of the open picker's cancel button, which differs between the two
    // pickers. The deletion is flushed so that the next lookup by name cannot find the old dialog.
    void close(const char *cancel)
    {
        QTest::mouseClick(find<QPushButton>(QString::fromLatin1(cancel)), Qt::LeftButton);
        flushDeletes();
    }
    // Both sizes a person uses, one picture each.
    void shoot(const QString &name)
    {
        for (const QSize size : {QSize(1000, 700), QSize(1920, 1080)}) {
            window()->resize(size);
            // The overlay and its layouts have to follow the new window size before the picture is
            // taken.
            QApplication::processEvents();
            test::saveShot(window(), QStringLiteral("%1_%2x%3").arg(name).arg(size.width()).arg(size.height()));
        }
        // Back to one known size, so the next picker does not open at the size of the last
        // picture.
        window()->resize(800, 600);
    }
};

TEST_F(DatePickerLookTest, TheMonthGridKeepsTheSaudiWeekInEveryLook)
{
    test::forEachLook([&](const QString &suffix) {
        // The theme is chosen by the end of the suffix, so the suffix has to go on naming the look
        // that forEachLook() has applied.
        const AppTheme &theme = AppTheme::of(suffix.endsWith(QLatin1String("dark")));
        openCalendar();
        auto *calendar = find<QCalendarWidget>(QStringLiteral("calendarPicker"));
        ASSERT_TRUE(calendar) << suffix.toStdString();
        EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday) << suffix.toStdString();
        const QColor weekend = datePickerWeekendColor(theme);
        // Guards the loop below: if the two colours were equal, a grid that did not mark the
        // weekend at all would pass it.
        EXPECT_NE(weekend, theme.text) << suffix.toStdString();
        // Qt numbers the days from Monday, 1, to Sunday, 7, so the loop covers the week although
        // the grid starts on Sunday. Days 5 and 6 expect the weekend colour and day 7 the plain
        // text colour.
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            const bool isWeekend = day == Qt::Friday || day == Qt::Saturday;
            EXPECT_EQ(calendar->weekdayTextFormat(Qt::DayOfWeek(day)).foreground().color(),
                      isWeekend ? weekend : theme.text)
                << suffix.toStdString() << " day " << day;
        }
        shoot(QStringLiteral("date_picker_calendar_") + suffix);
        close("calendarCancel");

        openFlexible();
        shoot(QStringLiteral("date_picker_flexible_") + suffix);
        close("datePickerCancel");
    });
}

TEST_F(DatePickerLookTest, BothPickersShareTheirTitleAndButtons)
{
    for (const char *language : {"ar", "en"}) {
        test::applyLanguage(QString::fromLatin1(language));
        openCalendar();
        auto *calendarDialog = find<DialogOverlay>(QStringLiteral("calendarDialog"));
        ASSERT_TRUE(calendarDialog) << language;
        // The texts and the style are copied out before the dialog is closed, because its widgets
        // are gone by the time the other picker is open.
        const QString title = calendarDialog->titleLabel()->text();
        const QString cancel = find<QPushButton>(QStringLiteral("calendarCancel"))->text();
        auto *ok = find<QPushButton>(QStringLiteral("calendarOk"));
        const QString confirm = ok->text();
        const QString confirmLook = ok->styleSheet();
        close("calendarCancel");

        openFlexible();
        auto *flexible = find<FlexibleDatePickerDialog>(QStringLiteral("flexibleDatePicker"));
        ASSERT_TRUE(flexible) << language;
        EXPECT_EQ(flexible->titleLabel()->text(), title) << language;
        EXPECT_EQ(find<QPushButton>(QStringLiteral("datePickerCancel"))->text(), cancel) << language;
        EXPECT_EQ(find<QPushButton>(QStringLiteral("datePickerConfirm"))->text(), confirm) << language;
        EXPECT_EQ(find<QPushButton>(QStringLiteral("datePickerConfirm"))->styleSheet(), confirmLook) << language;
        // Comparing the pickers with each other would also pass if both had an empty title or one
        // in the wrong language, so the title is checked against fixed text as well.
        EXPECT_EQ(title, QString::fromUtf8(std::string_view(language) == "ar" ? "اختيار التاريخ" : "Select date"));
        close("datePickerCancel");
    }
}
