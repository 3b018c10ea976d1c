#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orlumo {

class AppContext;
class AppStartup;
class AuthService;
class MyApp;
enum class StoreFailure;

// Shown instead of the application when start-up fails: what went wrong in Arabic and English and
// the failure's own message. Closing it ends the application.
class StartupErrorWindow : public QWidget {
    Q_OBJECT
public:
    // storeUnavailable: the record store could not be opened (failure says why: most often another
    // running copy holds it); otherwise any other failure of start-up.
    StartupErrorWindow(const QString &message, bool storeUnavailable, QWidget *parent = nullptr);
    StartupErrorWindow(const QString &message, bool storeUnavailable, StoreFailure failure, QWidget *parent = nullptr);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Runs start-up, then opens the application's window; or, when anything of that fails, the error
// window, and ends the application with a non-zero exit code once it is closed.
class AppLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr int storeUnavailableExitCode = 1;
    static constexpr int startupFailedExitCode = 2;

    // exit defaults to ending the application's event loop with the code.
    AppLauncher(AppContext &ctx, AuthService &auth, std::function<void(int code)> exit = {}, QObject *parent = nullptr);
    ~AppLauncher() override;

    // Never throws: every failure ends in the error window.
    QCoro::Task<> launch();

    AppStartup &startup() const { return *_startup; }
    MyApp *root() const { return _root.get(); }
    QWidget *errorWindow() const { return _error.get(); }

private:
    void fail(const QString &message, bool storeUnavailable, std::optional<StoreFailure> failure = {});

    // Says in the window why the settings file could not be read or written.
    void reportSettingsFile();

    AppContext &_ctx;
    std::unique_ptr<AppStartup> _startup;
    std::function<void(int)> _exit;
    std::unique_ptr<MyApp> _root;
    std::unique_ptr<StartupErrorWindow> _error;
};

} // namespace orlumo
