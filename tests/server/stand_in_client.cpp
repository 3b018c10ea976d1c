/*
 * Sends one test request over HTTP, waits for its coroutine to end and flattens the reply into a
 * StandInAnswer of plain fields.
 */
#include "stand_in_client.h"

#include "support/run_task.h"
#include "support/test_ca.h"

#include <QNetworkReply>

namespace orlumo::test {

StandInClient::StandInClient(Clock &clock) : _client(std::make_unique<HttpClient>(clock, TestCa::get().authority)) {}

StandInAnswer StandInClient::send(const QByteArray &verb, const QUrl &base, const QString &path, const QUrlQuery &query,
                                  const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QUrl url = base;
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Used when runTask gives no value, so a missing answer reaches the test as an error text,
    // like a transport failure.
    HttpReply timedOut;
    timedOut.error = QStringLiteral("no answer in time");
    const HttpReply reply = runTask(_client->send(verb, request, body)).value_or(timedOut);
    StandInAnswer answer{reply.status, Json(), reply.body, {}, reply.error};
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("Location", Qt::CaseInsensitive) == 0)
            answer.location = value;
    }
    // A body that is not JSON, an empty one included, makes parse throw; json then stays null
    // while the other fields still reach the test.
    try {
        answer.json = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
    } catch (const std::exception &) {
    }
    return answer;
}

QUrlQuery queryOf(std::initializer_list<std::pair<const char *, QString>> items)
{
    QUrlQuery q;
    // Encoding first keeps a separator inside a value from splitting it: "a&b" is added as
    // "a%26b".
    for (const auto &[name, value] : items)
        q.addQueryItem(QString::fromLatin1(name), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return q;
}

} // namespace orlumo::test
