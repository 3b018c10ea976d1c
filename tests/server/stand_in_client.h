#pragma once
// Talking to the stand-in from a test: JSON requests over the test authority's TLS, answers as
// status and JSON.

#include "utils/http_client.h"

#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <memory>

namespace orlumo::test {

using Json = nlohmann::ordered_json;

struct StandInAnswer {
    int status = 0;
    Json json; // null when the body is not JSON
    QByteArray body;
    QByteArray location; // of a redirect
    QString error;       // transport failure
};

class StandInClient {
public:
    StandInClient(Clock &clock);

    // verb to base + path with the query; headers added in order; body sent as given.
    StandInAnswer send(const QByteArray &verb, const QUrl &base, const QString &path, const QUrlQuery &query = {},
                       const QByteArray &body = {}, const QList<QPair<QByteArray, QByteArray>> &headers = {});

private:
    std::unique_ptr<HttpClient> _client;
};

QUrlQuery queryOf(std::initializer_list<std::pair<const char *, QString>> items);

} // namespace orlumo::test
