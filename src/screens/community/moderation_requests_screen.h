#pragma once
// The full list of pending moderation requests, in Arabic whatever the interface language: approve a
// request with the categories the applicant will moderate, or reject it with an optional reason. It
// reloads after each review instead of following the roles service.

#include "state/community_admin_rules.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orlumo {

class DialogOverlay;
class RoleManagementService;

class ModerationRequestsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ModerationRequestsScreen(RoleManagementService *roles, QWidget *parent = nullptr);

    bool loading() const { return _loading; }
    const QList<CommunityMap> &requests() const { return _requests; }

    // "d/M/yyyy HH:mm".
    static QString formatDate(const QDateTime &when);

    static QCoro::Task<> loadRequests(QPointer<ModerationRequestsScreen> self);
    DialogOverlay *showApprovalDialog(const CommunityMap &request);
    DialogOverlay *showRejectionDialog(const CommunityMap &request);
    // dialog: the one the review was sent from, open while it runs; a review that fails keeps it open with
    // what was typed or ticked and says why in it, one that is done closes it.
    static QCoro::Task<> approveRequest(QPointer<ModerationRequestsScreen> self, CommunityMap request,
                                        QStringList categoryIds, QPointer<DialogOverlay> dialog = {});
    static QCoro::Task<> rejectRequest(QPointer<ModerationRequestsScreen> self, CommunityMap request, QString reason,
                                       QPointer<DialogOverlay> dialog = {});

protected:
    void changeEvent(QEvent *event) override;

private:
    void redraw();
    QWidget *requestCard(const CommunityMap &request, QWidget *parent);

    QPointer<RoleManagementService> _roles;
    QList<CommunityMap> _requests;
    bool _notFetched = false; // the last load got nothing from the server and nothing was kept here
    bool _loading = true;
    int _loads = 0; // the list shown is that of the load that ends last
    QVBoxLayout *_body = nullptr;
    QWidget *_content = nullptr;
};

} // namespace orlumo
