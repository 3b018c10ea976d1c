#pragma once
// The office server as a bad network shows it, on loopback in the test process, for tests of what a
// person meets when the server is silent, slow, answers garbage or is not there:
//
//   MisbehavingServer server(MisbehavingServer::Mode::Silent);
//   settings().setString("serverBaseUrl", server.url().toString());
//
// Silent takes every connection and never answers (a stand-in stopped with SIGSTOP, a dead VPN). Slow
// holds every request until the test calls release(), then answers it with answer(); a request that
// comes later is held again. Garbage answers at once with status 200 and a body no JSON reader takes.
// Refusing is a port nothing listens on. OfficeServerProcess::suspend() does the same as Silent to the
// real stand-in, for tests that need its data.

#include "support/scripted_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace orlumo::test {

class MisbehavingServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Silent, Slow, Garbage, Refusing };
    static constexpr Mode kAllModes[] = {Mode::Silent, Mode::Slow, Mode::Garbage, Mode::Refusing};
    static const char *nameOf(Mode mode);

    explicit MisbehavingServer(Mode mode);
    ~MisbehavingServer() override;

    Mode mode() const { return _mode; }
    QUrl url() const { return _url; } // http, loopback, its port
    // Requests that arrived whole (Silent, Slow and Garbage), and connections taken.
    const QList<SeenRequest> &seen() const { return _seen; }
    int connections() const { return _connections; }
    // On the steady clock (milliseconds, as std::chrono::steady_clock and another process on this machine
    // read it): when each request arrived whole, and when the client gave up a request it had no answer to
    // (its own time limit, or its end).
    const QList<double> &seenAtMs() const { return _seenAtMs; }
    const QList<double> &abandonedAtMs() const { return _abandonedAtMs; }
    // Slow: how many requests wait for release().
    int held() const;
    // Slow: answers every request held so far.
    void release();
    // What Slow answers once released; by default a success with no data.
    std::function<ScriptedAnswer(const SeenRequest &)> answer = [](const SeenRequest &) {
        return ScriptedAnswer{200, "application/json", R"({"success":true,"data":{}})", {}};
    };
    // What Garbage answers: a proxy's error page cut short, as a broken gateway gives.
    static const QByteArray kGarbage;

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        std::optional<SeenRequest> request; // whole, waiting for its answer
        bool answered = false;
    };
    void take();
    void read(Connection &c);
    void write(Connection &c, const ScriptedAnswer &a);

    Mode _mode;
    QTcpServer _server;
    QUrl _url;
    QList<SeenRequest> _seen;
    QList<double> _seenAtMs, _abandonedAtMs;
    int _connections = 0;
    std::vector<std::unique_ptr<Connection>> _open;
};

// A task started now and left running, so that a test can look at the world while it waits (and move
// the clock): done() once it has ended, value() then.
template <typename T> class Started {
public:
    bool done() const { return _state->value.has_value(); }
    const T &value() const { return *_state->value; }

    static Started start(QCoro::Task<T> task)
    {
        Started s;
        [](QCoro::Task<T> t, std::shared_ptr<State> state) -> QCoro::Task<> {
            state->value = co_await std::move(t);
        }(std::move(task), s._state);
        return s;
    }

private:
    struct State {
        std::optional<T> value;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

template <typename T> Started<T> startTask(QCoro::Task<T> task)
{
    return Started<T>::start(std::move(task));
}

inline Started<bool> startTask(QCoro::Task<> task)
{
    return Started<bool>::start([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

} // namespace orlumo::test
