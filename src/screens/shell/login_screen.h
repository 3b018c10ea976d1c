#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QPushButton;

namespace orlumo {

class AuthService;
class Latch;
class ProgressRing;
class TextLabel;
class PaintedIconView;

// The page shown while nobody is signed in: the logo, the sign-in card with the light/dark switch,
// and the version. After a sign-in it prepares the user's data and services (record boxes,
// workspace, permissions, backups, a first sync) and gives way to the dashboard; inside the
// application shell the shell's own transition does that and this page stops at its next step.
// While the sign-in waits for the browser the card says so and offers to copy the address (the
// browser may not have opened) and to cancel. While the first sync runs the card shows how far it
// has come and offers to go on to the dashboard at once (also Escape); the sync then goes on alone.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 errorMessageMs = 5000;
    static constexpr int cardMaxWidth = 450;

    explicit LoginScreen(QWidget *parent = nullptr);
    ~LoginScreen() override;

    bool isLoading() const { return _isLoading; }
    QString appVersion() const { return _appVersion; }

    // The sign-in button's action; a tap while one runs does nothing.
    void signIn();

    // The first sync after the sign-in is under way and the dashboard waits for it.
    bool waitsForFirstSync() const { return _proceed != nullptr; }
    // Goes on to the dashboard without waiting for the first sync to end.
    void continueToDashboard();

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<> _signInWithGoogle(QPointer<LoginScreen> self);
    static bool stillShown(const QPointer<LoginScreen> &self);
    void _loadAppVersion();
    void setLoading(bool loading);
    void showError(const QString &description);
    // Follows auth's wait for the browser; nullptr stops following.
    void watchBrowserWait(AuthService *auth);
    void showBrowserWait();
    void copyAddress();
    void cancelWait();
    void applyWaitLook();
    void openDashboard();
    // Shows the first sync's progress until proceed is set; nullptr hides it.
    void showFirstSync(std::shared_ptr<Latch> proceed);
    void refreshFirstSync();
    void applyLook();
    void applyTexts();

    bool _isLoading = false;
    QString _appVersion;
    QPointer<AuthService> _waitAuth;
    QMetaObject::Connection _waitWatch;
    bool _browserFailed = false;
    std::shared_ptr<Latch> _proceed;
    QList<QMetaObject::Connection> _syncWatch;

    TextLabel *_subtitle = nullptr;
    QWidget *_title = nullptr;
    QWidget *_logo = nullptr;
    QWidget *_card = nullptr;
    TextLabel *_cardTitle = nullptr;
    QPushButton *_button = nullptr;
    PaintedIconView *_buttonIcon = nullptr;
    TextLabel *_buttonText = nullptr;
    ProgressRing *_ring = nullptr;
    QWidget *_waitPanel = nullptr;
    TextLabel *_waitText = nullptr;
    QPushButton *_copyAddress = nullptr;
    QPushButton *_cancelWait = nullptr;
    QWidget *_syncPanel = nullptr;
    TextLabel *_syncTitle = nullptr;
    TextLabel *_syncLine = nullptr;
    TextLabel *_syncHint = nullptr;
    QPushButton *_continue = nullptr;
    PaintedIconView *_themeIcon = nullptr;
    TextLabel *_themeText = nullptr;
    QAbstractButton *_themeSwitch = nullptr;
    TextLabel *_versionLine = nullptr;
};

} // namespace orlumo
