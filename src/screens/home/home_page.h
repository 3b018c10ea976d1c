#pragma once

#include "state/home_rules.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orlumo {

class AnnouncementsBar;
class Clock;
class ClockAnimation;
class HomeDateCard;
class NewsPanel;
class SheetOverlay;
class UpdateStrip;
class UpdateToast;
class WidgetAlertSurface;

// Section 0 of the dashboard: the banner, the announcements bar and the latest news, four
// statistics cards counted from the record store, the services grid, and the date card with its
// converter; while an update is pending, a toast and then a strip offering it. The page owns no
// data and reaches other sections only through its two callbacks. Everything starts afresh each
// time it is made; the refresh button and F5 load it all again.
class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(std::function<void(int index)> onNavigate,
             std::function<void(const QString &category)> onOpenTutorialsCategory, QWidget *parent = nullptr);
    ~HomePage() override;

    HomeCounts counts() const { return _counts; }
    // The statistics and the update check after them have ended (on entry or on refresh).
    bool isLoaded() const { return _loaded; }
    AnnouncementsBar *announcementsBar() const { return _bar; }
    HomeDateCard *dateCard() const { return _dateCard; }
    std::optional<QJsonObject> pendingUpdate() const { return _pendingUpdate; }
    bool isToastShown() const;
    bool isStripShown() const;
    bool isInstallingUpdate() const { return _isInstallingUpdate; }
    int statisticsCardWidth() const;

    // Loads the counts, checks the due dates and the update again, one after another.
    QCoro::Task<> refresh();
    void dismissUpdateToast();
    void showUpdateDetails();
    QCoro::Task<> installPendingUpdate();
    QCoro::Task<> checkUpdatesOnHomeEntry();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class StatCard;
    class ServiceTile;
    class ServicesPanel;

    void build();
    void retranslate();
    void rebuildFeed();
    void applyWidths();
    void tick();
    void placeNotice();
    void showNoticeState();
    void setToastVisible(bool visible);
    void showSnippet(const TutorialSummary &t);
    QCoro::Task<> initializeNotifications();
    QCoro::Task<> loadStatistics();
    QCoro::Task<> loadFeed();
    QCoro::Task<> openCreateAnnouncement();
    void openLatestNews();
    void runRefresh();
    int windowWidth() const;

    std::function<void(int)> _onNavigate;
    std::function<void(const QString &)> _onOpenTutorialsCategory;
    Clock &_clock;
    QDateTime _now;
    int _clockTimer = -1;
    int _recountTimer = -1; // a count of the records after the store changed, waiting
    // The figures counted again from the store.
    void recountRecords();
    HomeCounts _counts;
    bool _loaded = false;
    bool _refreshing = false;
    std::unique_ptr<WidgetAlertSurface> _alerts;

    std::optional<QJsonObject> _pendingUpdate;
    bool _isCheckingUpdate = false;
    bool _showUpdateToast = false;
    bool _updateToastDismissed = false;
    bool _isInstallingUpdate = false;
    int _updateToastTimer = -1;
    ClockAnimation *_toastMotion = nullptr;

    QScrollArea *_scroll = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QWidget *_refreshButton = nullptr;
    QWidget *_announcementsHeading = nullptr;
    AnnouncementsBar *_bar = nullptr;
    QWidget *_newsHeading = nullptr;
    NewsPanel *_news = nullptr;
    QWidget *_analyticsHeading = nullptr;
    QWidget *_servicesHeading = nullptr;
    QWidget *_cardsBox = nullptr;
    QList<StatCard *> _cards;
    ServicesPanel *_services = nullptr;
    HomeDateCard *_dateCard = nullptr;
    UpdateToast *_toast = nullptr;
    UpdateStrip *_strip = nullptr;
    std::vector<TutorialSummary> _announcements;
    std::optional<TutorialSummary> _latestNews;
};

} // namespace orlumo
