// The administrators' connection test of the tutorial endpoints.
#include "services/server/api_service.h"
#include "utils/app_context.h"
#include "utils/logging.h"
#include "utils/text.h"

#include <QNetworkRequest>

namespace orlumo {

// Asks the tutorial list for a single entry and reports how the exchange went, not what the entry
// holds. The address is checked before anything is sent, and result.error doubles as the stop
// sign: any text in it ends the test early. Afterwards the reply is sorted into answered, timed
// out, certificate refused or failed otherwise.
QCoro::Task<ApiService::ConnectionTest> ApiService::testTutorialConnection()
{
    ConnectionTest result;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("list"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    const QUrl uri = endpoint(QStringLiteral("tutorials.php"), query);
    // apiBase is called only for the reason it can write through the pointer; its return value is
    // ignored.
    if (!uri.isValid() || uri.isEmpty())
        apiBase(&result.error);
    if (result.error.isEmpty() && !isSecureOrLoopback(uri))
        result.error = _tr("عنوان الخادم مرفوض", "Server address refused");
    if (!result.error.isEmpty())
        co_return result;
    QNetworkRequest request(uri);
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    std::shared_ptr<HttpClient> client = _getClient();
    const HttpReply reply =
        co_await client->sendCapped(kConnectionTestLimitMs, kMaxReplyBytes, QByteArrayLiteral("GET"), request);
    // An HTTP error status is still an answer: a 500 is shown with its own status and body.
    if (!reply.failed()) {
        result.outcome = ConnectionTest::Outcome::Replied;
        result.statusCode = reply.status;
        result.body = QString::fromUtf8(reply.body);
    } else if (reply.failure == HttpReply::Failure::TimedOut) {
        result.outcome = ConnectionTest::Outcome::TimedOut;
        // No status arrived, so 408 and a body in the server's format are filled in, letting the
        // result be displayed like a real reply.
        result.statusCode = 408;
        // Written as the server writes its own: one blank after each colon and comma.
        result.body = QStringLiteral("{\"success\": false, \"message\": \"%1\"}")
                          .arg(_tr("انتهت مهلة الاتصال", "Connection timeout"));
    } else {
        result.outcome =
            reply.certificateRefused ? ConnectionTest::Outcome::CertificateRefused : ConnectionTest::Outcome::Failed;
        result.error = reply.certificateRefused
                           ? _tr("شهادة الخادم مرفوضة: ", "The server's certificate was refused: ") + reply.error
                           : reply.error;
    }
    qCInfo(lcTutorials).noquote() << "connection test:" << result.statusCode
                                  << (result.error.isEmpty() ? QString() : result.error);
    co_return result;
}

} // namespace orlumo
