#pragma once
// The assistant's client against the stand-in office server's AI proxy on loopback.

#include "services/assistant/ai_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "support/fixture.h"
#include "support/office_server_process.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

namespace orlumo::test {

class AssistantTest : public OrlumoTest {
protected:
    // One plain-HTTP stand-in shared by the suite; each test starts it answering at once.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // How the proxy answers from now on ("answer", "fail", "error500", "text500"); forgets what it received.
    static void setProxy(const QString &mode, int delayMs = 0, OfficeServerProcess *server = nullptr);
    // What the proxy received since the last setProxy(): header names, Content-Type and body.
    static nlohmann::json received(OfficeServerProcess *server = nullptr);
    static OfficeServerProcess &server() { return *s_server; }

    // A fresh client on the current settings whose conversation belongs to owner.
    AIService &service();
    QString askAndWait(const QString &question);

    QString owner = QStringLiteral("u1|u1");

private:
    static inline QTemporaryDir *s_data = nullptr;
    static inline OfficeServerProcess *s_server = nullptr;
    std::unique_ptr<CertificatePinningService> _pinning;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<AIService> _service;
};

} // namespace orlumo::test
