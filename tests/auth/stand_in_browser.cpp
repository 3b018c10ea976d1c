/*
 * Plays a person at a browser during a sign-in. Each opened address takes the next queued step and
 * starts a detached coroutine, which sends the stray requests, posts the decision to the page and
 * follows the redirect it gets back. Answers and problems land in the object's public lists, and
 * inFlight counts the coroutines still running. They write through a raw pointer, so the object
 * must outlive them: wait for inFlight to reach zero first.
 */
#include "stand_in_browser.h"

#include "utils/async_steps.h"

#include <QNetworkRequest>
#include <QUrlQuery>

namespace orlumo::test {

namespace {

QCoro::Task<> follow(std::shared_ptr<HttpClient> client, QUrl url, BrowserStep step, StandInBrowser *browser)
{
    ++browser->inFlight;
    const QUrl redirect(QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    for (const QString &target : step.strays) {
        auto asking =
            client->send(QByteArrayLiteral("GET"), QNetworkRequest(redirect.resolved(QUrl(target))), QByteArray());
        browser->strayAnswers << co_await std::move(asking);
    }
    // The person's choice goes back to the page as its form.
    QUrlQuery fields(url);
    fields.addQueryItem(QStringLiteral("decision"), step.decision);
    // Encoded beforehand because QUrlQuery leaves a plus sign as it is, and a form reader would
    // take that for a space.
    fields.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(step.name)));
    fields.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(step.email)));
    QNetworkRequest post(url.adjusted(QUrl::RemoveQuery));
    post.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    auto posting = client->send(QByteArrayLiteral("POST"), post, fields.toString(QUrl::FullyEncoded).toLatin1());
    const HttpReply decided = co_await std::move(posting);
    QUrl location;
    for (const auto &[name, value] : decided.headers)
        if (name.toLower() == "location")
            location = QUrl::fromEncoded(value);
    // A missing Location header leaves an empty QUrl, which is not valid, so it ends here too.
    if (decided.status != 302 || !location.isValid()) {
        browser->problems
            << QStringLiteral("no redirect: %1 %2").arg(decided.status).arg(QString::fromUtf8(decided.body));
        --browser->inFlight;
        co_return;
    }
    if (step.tamper)
        location = step.tamper(location);
    auto landing = client->send(QByteArrayLiteral("GET"), QNetworkRequest(location), QByteArray());
    browser->served << co_await std::move(landing);
    --browser->inFlight;
}

} // namespace

StandInBrowser::StandInBrowser(Clock &clock) : _client(std::make_shared<HttpClient>(clock, std::nullopt)) {}

std::function<bool(const QUrl &)> StandInBrowser::opener()
{
    return [this](const QUrl &url) {
        opened << url;
        if (refuseToOpen)
            return false;
        BrowserStep step = steps.empty() ? BrowserStep{} : steps.front();
        if (!steps.empty())
            steps.pop_front();
        if (step.hold) {
            // A held step does not count in inFlight, and a second one would replace it.
            _held = [this, url, step] { play(url, step); };
            return true;
        }
        play(url, step);
        return true;
    };
}

void StandInBrowser::release()
{
    // Emptied before the call, so a second release does nothing.
    if (auto held = std::exchange(_held, nullptr))
        held();
}

void StandInBrowser::visit(const QUrl &url)
{
    BrowserStep step = steps.empty() ? BrowserStep{} : steps.front();
    if (!steps.empty())
        steps.pop_front();
    play(url, step);
}

void StandInBrowser::play(QUrl url, BrowserStep step)
{
    startDetached(follow(_client, std::move(url), std::move(step), this), QStringLiteral("stand-in browser"));
}

} // namespace orlumo::test
