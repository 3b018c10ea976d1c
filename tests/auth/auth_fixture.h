#pragma once
// A sign-in service on a fresh home, talking to the stand-in office server and Google endpoints
// started as a process, with the stand-in browser in place of the system's.

#include "services/auth/auth_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "stand_in_browser.h"
#include "support/fixture.h"
#include "support/office_server_process.h"

#include <QTemporaryDir>

#include <memory>

namespace orlumo::test {

class AuthTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A second sign-in service on the same home, as after a restart.
    std::unique_ptr<AuthService> makeAuth();
    // Writes the Google client configuration where the application reads it.
    void writeClientConfig(const QByteArray &text);
    // Sets the role the office server gives userId.
    void setServerRole(const QString &userId, const QString &role);
    // The settings file as stored on disk.
    QByteArray settingsFileText() const;
    struct PendingSignIn {
        std::optional<User> user;
        QString error;
        bool cancelled = false;
        bool done = false;
    };
    // Starts a sign-in and returns at once (it may be waiting for the browser); the outcome arrives
    // when it ends.
    std::shared_ptr<PendingSignIn> startSignIn();
    // Runs a sign-in to its end; the error text when it failed.
    std::optional<User> signIn(QString *error = nullptr);
    std::optional<DriveCredentials> driveCredentials(bool allowInteractive);
    // Runs task to its end (real I/O only).
    void finish(QCoro::Task<> task);

    QTemporaryDir _data;
    OfficeServerProcess server;
    std::unique_ptr<StandInBrowser> browser;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<AuthService> auth;
};

} // namespace orlumo::test
