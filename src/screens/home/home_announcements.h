#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace orlumo {

class Clock;
class ClockAnimation;
struct TutorialSummary;

// The scrolling line of the announcements bar. One pass moves the current line from just out of
// sight at the left to just out of sight at the right, in a time that grows with its length; the
// end of a pass moves on to the next line. The pointer over it or a long press holds it where it is.
class AnnouncementTicker : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementTicker(Clock &clock, QWidget *parent = nullptr);
    ~AnnouncementTicker() override;

    // New lines restart the ticker from the first one; the same lines again change nothing.
    void setMessages(const QStringList &lines);
    QStringList messages() const { return _messages; }
    int index() const { return _index; }
    QString currentText() const;
    bool isPaused() const { return _paused; }
    bool isRunning() const;
    // The pass's progress, 0 to 1.
    double progress() const;
    // The current pass's length in milliseconds.
    int passMs() const { return _passMs; }
    // Where the line's left edge stands now, in the ticker's own coordinates.
    qreal textOffset() const;

    void pause();
    void resume();

    // Bold 14 px, or 12 px in a narrow window.
    void setNarrow(bool narrow);

signals:
    // A tap that was not a long press.
    void tapped();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void startPass();
    void onPassEnd();
    QFont textFont() const;

    Clock &_clock;
    ClockAnimation *_controller;
    QStringList _messages{QString()};
    QString _signature;
    int _index = 0;
    bool _paused = false;
    bool _narrow = false;
    int _passMs = 10000;
    int _longPressTimer = -1;
    bool _longPressed = false;
};

// The announcements bar: the add button at the left, then the ticker, whatever the language.
class AnnouncementsBar : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementsBar(Clock &clock, QWidget *parent = nullptr);

    AnnouncementTicker *ticker() const { return _ticker; }
    void setNarrow(bool narrow);
    void retranslate();

signals:
    void addClicked();
    void tickerTapped();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    AnnouncementTicker *_ticker;
    QPushButton *_add;
    bool _narrow = false;
};

// The latest news item with its age and "More", or the note that there is none.
class NewsPanel : public QWidget {
    Q_OBJECT
public:
    explicit NewsPanel(QWidget *parent = nullptr);

    // Nothing shows the empty note.
    void setNews(const TutorialSummary *news, const QString &age);

signals:
    void moreClicked();
    void newsTapped();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    bool _hasNews = false;
    QWidget *_icon;
    QLabel *_title;
    QLabel *_body;
    QLabel *_age;
    QLabel *_empty;
    QPushButton *_more;
};

} // namespace orlumo
