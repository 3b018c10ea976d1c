#pragma once

#include "utils/hijri_calendar.h"

#include <QDate>
#include <QDateTime>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace orlumo {

// The home page's last card: the time and today's date in both calendars (Riyadh's, as the alerts
// and the due-date centre count days, whatever the machine's zone), and a converter between
// the Gregorian and the Umm al-Qura calendars, its two panes behind a collapsible heading. Typed
// Gregorian values beyond their range carry into the next unit; Hijri values do not. A missing
// number or a date the calendar refuses gives no result and no message.
class HomeDateCard : public QWidget {
    Q_OBJECT
public:
    explicit HomeDateCard(const QDateTime &now, QWidget *parent = nullptr);

    // The clock's tick: the three boxes follow it, in Riyadh's time.
    void setNow(const QDateTime &now);
    // Box and field widths follow the window's width.
    void setWindowWidth(int width);
    void retranslate();

    std::optional<HijriDate> hijriResult() const { return _hijriResult; }
    std::optional<QDate> gregorianResult() const { return _gregorianResult; }
    bool isConverterOpen() const;

    void convertGregorianToHijri();
    void convertHijriToGregorian();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildPane(bool fromGregorian);
    // Day, month and year of a pane (0 Gregorian, 1 Hijri), or nothing when one is missing.
    std::optional<std::array<qint64, 3>> readFields(int side) const;
    void showResults();

    QDateTime _now;
    bool _awayFromOffice = false;
    int _windowWidth = 1280;
    std::optional<HijriDate> _hijriResult;
    std::optional<QDate> _gregorianResult;

    QLabel *_title = nullptr;
    QWidget *_boxes[3] = {};
    QLabel *_boxLabels[3] = {};
    QLabel *_boxValues[3] = {};
    QPushButton *_toggle = nullptr;
    QWidget *_converter = nullptr;
    QPushButton *_tabs[2] = {};
    QStackedWidget *_panes = nullptr;
    QLabel *_captions[2] = {};
    QLineEdit *_fields[2][3] = {}; // [Gregorian, Hijri][day, month, year]
    QPushButton *_convert[2] = {};
    QWidget *_resultBoxes[2] = {};
    QLabel *_resultLabels[2] = {};
    QLabel *_resultValues[2] = {};
};

} // namespace orlumo
