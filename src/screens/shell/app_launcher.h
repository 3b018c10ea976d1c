#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace orlumo {

class AppContext;
class AppStartup;
class AuthService;
class MyApp;

// Shown instead of the application when the record store cannot be opened (another running
// copy holds it): the store's message in Arabic and English. Closing it ends the application.
class StartupErrorWindow : public QWidget {
    Q_OBJECT
public:
    explicit StartupErrorWindow(const QString &storeMessage, QWidget *parent = nullptr);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Runs start-up, then opens the application's window; or, when the record store cannot be
// opened, the error window, and ends the application with exit code 1 once it is closed.
class AppLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr int storeUnavailableExitCode = 1;

    // exit defaults to ending the application's event loop with the code.
    AppLauncher(AppContext &ctx, AuthService &auth, std::function<void(int code)> exit = {}, QObject *parent = nullptr);
    ~AppLauncher() override;

    QCoro::Task<> launch();

    AppStartup &startup() const { return *_startup; }
    MyApp *root() const { return _root.get(); }
    QWidget *errorWindow() const { return _error.get(); }

private:
    std::unique_ptr<AppStartup> _startup;
    std::function<void(int)> _exit;
    std::unique_ptr<MyApp> _root;
    std::unique_ptr<StartupErrorWindow> _error;
};

} // namespace orlumo
