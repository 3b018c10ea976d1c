#pragma once
// A browser for the sign-in tests: it opens the stand-in Google's authorisation page, presses allow
// or deny as the test says, and follows the redirect to the application's loopback listener, as a
// person at a real browser would.

#include "utils/clock.h"
#include "utils/http_client.h"

#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

namespace orlumo::test {

struct BrowserStep {
    QString decision = QStringLiteral("allow"); // or "deny"
    QString email = QStringLiteral("sara@office.sa");
    QString name = QStringLiteral("سارة");
    // Changes the redirect before it is followed (a forged state, a missing code).
    std::function<QUrl(QUrl)> tamper;
    // Holds the step until release() (the test looks around while the listener waits).
    bool hold = false;
    // Requests the browser sends to the redirect address before the page is decided, as the previous
    // page asking for its icon: request targets such as "/favicon.ico".
    QStringList strays;
};

class StandInBrowser {
public:
    explicit StandInBrowser(Clock &clock);

    // The opener handed to the sign-in: records the address and plays the next step.
    std::function<bool(const QUrl &)> opener();

    std::deque<BrowserStep> steps;
    QList<QUrl> opened;
    // What the listener answered to each followed redirect, and to each stray request.
    QList<HttpReply> served;
    QList<HttpReply> strayAnswers;
    QStringList problems; // what went wrong on the Google side
    bool refuseToOpen = false;
    // Pages still being loaded.
    int inFlight = 0;

    // Plays a held step.
    void release();
    // The person opens url in a browser by hand (an address copied from the application).
    void visit(const QUrl &url);

private:
    void play(QUrl url, BrowserStep step);
    std::shared_ptr<HttpClient> _client;
    std::function<void()> _held;
};

} // namespace orlumo::test
