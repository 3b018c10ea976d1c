#pragma once
// The administration page's moderation-requests tab: the request counters and the first five pending
// requests, read only; "View full" opens the moderation requests page, where requests are reviewed. It
// loads again when switched to, when the full page closes, and on its refresh button.

#include "state/community_admin_rules.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orlumo {

class CategoryManagementScreen;

class ModerationRequestsTab : public QWidget {
    Q_OBJECT
public:
    ModerationRequestsTab(QPointer<CategoryManagementScreen> screen, QWidget *parent = nullptr);

    bool loaded() const { return _loaded; }
    int cardCount() const { return _cards; }
    // Asks for the counters and the pending requests again.
    void reload();

private:
    static QCoro::Task<> loadStats(QPointer<ModerationRequestsTab> self, int generation);
    static QCoro::Task<> loadRequests(QPointer<ModerationRequestsTab> self, int generation);
    void clearArea();
    void showStats(const std::optional<CommunityMap> &stats);
    void showRequests(const QList<CommunityMap> &requests, const std::optional<QString> &error);
    QWidget *requestCard(const CommunityMap &request, QWidget *parent);

    QPointer<CategoryManagementScreen> _screen;
    QWidget *_statsRow = nullptr;
    QWidget *_area = nullptr;
    QVBoxLayout *_areaLayout = nullptr;
    bool _loaded = false;
    int _cards = 0;
    int _generation = 0;
};

} // namespace orlumo
