#pragma once
// The administration page's moderation-requests tab: the request counters and the first five pending
// requests, read only; "View full" opens the moderation requests page, where requests are reviewed.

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

private:
    static QCoro::Task<> loadStats(QPointer<ModerationRequestsTab> self);
    static QCoro::Task<> loadRequests(QPointer<ModerationRequestsTab> self);
    void showStats(const std::optional<CommunityMap> &stats);
    void showRequests(const QList<CommunityMap> &requests, const std::optional<QString> &error);
    QWidget *requestCard(const CommunityMap &request, QWidget *parent);

    QPointer<CategoryManagementScreen> _screen;
    QWidget *_statsRow = nullptr;
    QWidget *_area = nullptr;
    QVBoxLayout *_areaLayout = nullptr;
    bool _loaded = false;
    int _cards = 0;
};

} // namespace orlumo
