#pragma once

#include "models/user.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedLayout;

namespace orlumo {

class GradientCircularProgress;
class DialogOverlay;
struct AppShellState;

// What the window tells the shell about being in front.
enum class AppLifecycleState { Resumed, Inactive, Paused, Hidden, Detached };

// The root's only screen: a loading screen while the remembered session is restored and
// applied, then the dashboard when a user is signed in and the sign-in screen otherwise. For as
// long as it lives it turns every change of the signed-in user into a session transition (one
// after another), runs the session's sync and backup side effects after each sign-in, and
// reacts when the window comes back to the front or loses it.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 creepIntervalMs = 120;
    static constexpr qint64 finishingPauseMs = 180;

    explicit AppShell(QWidget *parent = nullptr);
    ~AppShell() override;

    bool isLoading() const;
    bool isLoggedIn() const;
    double loadingProgress() const;
    QString loadingLabel() const;
    std::optional<QString> appliedUserId() const;
    // The dashboard or the sign-in screen once loading has ended.
    QWidget *content() const;
    GradientCircularProgress *ring() const;
    // The critical-update offer on screen, if any.
    DialogOverlay *criticalUpdateDialog() const;

    // Queues a session transition behind those queued before; completes when it has been applied
    // and fails when it failed. While the last one queued is for the same target and has not ended,
    // the caller waits for that one instead (a restored session reaches the shell twice).
    QCoro::Task<> queueAuthSessionTransition(std::optional<User> user, bool loggedIn);

    void didChangeAppLifecycleState(AppLifecycleState state);
    // On by default: the application's focus changes reach didChangeAppLifecycleState().
    void setFollowsApplicationState(bool follow);

signals:
    // Every change the loading screen shows: the ring's target and the step text.
    void loadingProgressShown(double progress, const QString &label);
    // Loading has ended, with the signed-in decision.
    void loadingFinished(bool loggedIn);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct AppShellState;
    void refresh();
    // Makes the dashboard behind the loading screen while loading ends, so that loading's end only puts it up.
    void premakeDashboard();
    void onApplicationStateChanged(Qt::ApplicationState state);

    std::shared_ptr<AppShellState> _state;
    class LoadingView *_loading;
    QStackedLayout *_stack;
    QWidget *_content = nullptr;
    QPointer<QWidget> _premade; // the dashboard made ahead, not shown yet
    bool _contentIsDashboard = false;
    bool _firstShowDone = false;
    bool _followsApplicationState = true;
    bool _seenActive = false;
    bool _away = false;
};

} // namespace orlumo
