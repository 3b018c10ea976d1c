// A chat room of 500 messages on its page in a 1280 x 800 window: varied Arabic and English messages
// of about 60 people about the office's own companies (names from the office generator), sent over ten
// days, served by a small loopback server that answers as the office server does. Counters: the first
// load (first_load_ms), the 5-second silent reload of an unchanged room (reload_ms, from the tick to the
// list updated, the network included) and the longest time the window thread went without a turn during
// it (reload_stall_ms), the same with one new message (new_message_stall_ms), bubbles made by each reload,
// and the slowest step of scrolling the whole room page by page, drawn (scroll_step_ms). Goal: the
// reload's stall well inside 50 ms, and no bubble made again for unchanged messages.
// Where the view ends once the room has opened: how far the newest message's bottom stands below the
// view (newest_below_view_px, 0 when it is whole in view) and the list's distance from its end
// (view_short_of_end_px).
// BM_ChatRoomWithALongMessage: the same room whose newest message is a 170,000-character text with a
// link (as an older server that takes any length delivers it): the longest stall while it opens
// (long_open_stall_ms) and the slowest drawn scroll step near it (long_scroll_step_ms).
// BM_WholeLongMessage: that message opened whole; the longest stalls while it opens and at its end.
// BM_RoomsPageOf1000: the rooms page with 1,000 rooms of differing names, types and counts: the longest
// stall from the list's arrival to the page drawn (rooms_open_stall_ms), of a refresh (rooms_refresh_stall_ms),
// and the longest stall while the whole page is scrolled down a page at a time (rooms_scroll_stall_ms).
// Goal: every stall under 50 ms.
#include "await_task.h"
#include "office_home/office_shape.h"
#include "screens/chat/chat_bubble.h"
#include "screens/chat/chat_message_list_view.h"
#include "screens/chat/chat_room_screen.h"
#include "screens/chat/public_rooms_screen.h"
#include "services/chat/chat_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "widget_main.h"
#include "widgets/lazy_column.h"
#include "widgets/theme_binding.h"

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

using namespace orlumo;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kMessages = 500;
constexpr qint64 kConversation = 9;

// Answers the chat files over plain HTTP on loopback: the room's messages, and success for the rest.
class RoomServer : public QTcpServer {
public:
    Json messages = Json::array();
    Json rooms = Json::array();

    RoomServer() { listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            const QByteArray path = head.split(' ').value(1);
            buffer->clear();
            QByteArray body = R"({"success":true,"data":[],"typing_users":[]})";
            if (path.endsWith("get_messages.php"))
                body = QByteArray::fromStdString(Json{{"success", true}, {"data", messages}}.dump());
            else if (path.endsWith("get_public_rooms.php"))
                body = QByteArray::fromStdString(Json{{"success", true}, {"data", rooms}}.dump());
            else if (path.endsWith("get_participants.php"))
                body = R"({"success":true,"data":{"participants":[],"online_count":0}})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// About 60 people, each name unique.
QString person(int i)
{
    static const QStringList first{"محمد", "نورة",  "عبدالله", "سارة", "خالد",
                                   "ريم",  "Ahmed", "Fatimah", "Omar", "Lina"};
    static const QStringList family{"القحطاني", "العتيبي", "الشمري", "الدوسري", "الحربي", "Alghamdi"};
    return first[i % first.size()] + u' ' + family[(i / first.size()) % family.size()];
}

// Messages of differing length in both languages about the generator's companies.
Json roomMessages(const office::Generator &gen)
{
    Json list = Json::array();
    const QDateTime start(gen.today().addDays(-10), QTime(8, 0));
    for (int i = 0; i < kMessages; ++i) {
        const QString company = gen.company(i)->name;
        const int iqama = 2'100'000'000 + i * 7919;
        QString text;
        switch (i % 6) {
        case 0:
            text = QStringLiteral("تم تجديد إقامة العامل %1 لدى %2").arg(iqama).arg(company);
            break;
        case 1:
            text =
                QStringLiteral("Did anyone renew the commercial register of %1? The portal shows an error on step %2.")
                    .arg(company)
                    .arg(i % 9 + 1);
            break;
        case 2:
            text = QStringLiteral("تم ✅ (%1)").arg(i);
            break;
        case 3:
            text = QStringLiteral("السلام عليكم، بخصوص %1: رخصة البلدية تنتهي خلال أسبوعين، والمالك طلب نقل كفالة "
                                  "عاملين إلى المؤسسة الجديدة. الرجاء مراجعة الطلب رقم %2 في منصة قوى قبل نهاية "
                                  "الأسبوع وإرسال الإيصال هنا.")
                       .arg(company)
                       .arg(iqama);
            break;
        case 4:
            text = QStringLiteral("See https://muqeem.sa/#/visa/%1 for %2").arg(iqama).arg(company);
            break;
        default:
            text = QStringLiteral("شكراً %1").arg(person(i + 3));
            break;
        }
        // Every seventh is a long explanation, of a different length each time.
        if (i % 7 == 0)
            for (int k = 0; k < 3 + (i * 13) % 25; ++k)
                text += QStringLiteral(" المطلوب للملف %1: صورة الجواز، صورة الإقامة، خطاب المؤسسة وسداد الرسوم.")
                            .arg(iqama + k);
        const QDateTime sent = start.addSecs(qint64(i) * 10 * 24 * 3600 / kMessages);
        list.push_back(Json{{"id", 1000 + i},
                            {"conversation_id", kConversation},
                            {"sender_id", QStringLiteral("u-%1").arg(i % 61).toStdString()},
                            {"sender_name", person(i % 61).toStdString()},
                            {"message_type", "text"},
                            {"content", text.toStdString()},
                            {"is_read", i % 3 == 0 ? 1 : 0},
                            {"sent_at", sent.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}});
    }
    return list;
}

struct ViewEnd {
    double newestBelowView = 0;
    double shortOfEnd = 0;
};

// How far the newest bubble's bottom stands below the view, and the list from its end.
ViewEnd viewEnd(ChatMessageListView *list, qint64 newestId)
{
    ViewEnd end;
    QScrollBar *bar = list->verticalScrollBar();
    end.shortOfEnd = bar->maximum() - bar->value();
    ChatBubble *b = list->bubbleFor(newestId);
    if (!b || !b->isVisible()) {
        end.newestBelowView = 1e6; // not even made: far below
        return end;
    }
    const int bottom = b->mapTo(list->viewport(), QPoint(0, b->height())).y();
    end.newestBelowView = std::max(0, bottom - list->viewport()->height());
    return end;
}

struct Room {
    QTemporaryDir home;
    RoomServer server;
    std::unique_ptr<AppContext> previous;
    std::unique_ptr<CertificatePinningService> pinning;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ChatService> chat;
    ManualClock clock;
    QWidget window;
    ChatRoomScreen *page = nullptr;

    Room()
    {
        previous =
            AppContext::install(std::make_unique<AppContext>(Paths(home.path()), std::make_unique<SystemClock>()));
        AppContext &ctx = AppContext::current();
        ctx.settings().setString(QString::fromLatin1(ApiService::serverBaseUrlKey), server.url().toString());
        pinning = std::make_unique<CertificatePinningService>(ctx);
        api = std::make_unique<ApiService>(ctx, *pinning);
        chat = std::make_unique<ChatService>(ctx, *api, *pinning);
        window.resize(1280, 800);
        window.show();
    }
    ~Room()
    {
        delete page;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        chat.reset();
        api.reset();
        pinning.reset();
        AppContext::install(std::move(previous));
    }
    ChatPageNeighbours neighbours()
    {
        ChatPageNeighbours n;
        n.chat = chat.get();
        n.clock = &clock;
        User me;
        me.id = QStringLiteral("u-0");
        n.currentUser = [me] { return std::optional<User>(me); };
        n.communityRole = [] { return std::optional<UserRole>(); };
        return n;
    }
    void open()
    {
        ChatPageNeighbours n;
        n.chat = chat.get();
        n.clock = &clock;
        User me;
        me.id = QStringLiteral("u-0");
        n.currentUser = [me] { return std::optional<User>(me); };
        n.communityRole = [] { return std::optional<UserRole>(); };
        page = new ChatRoomScreen({kConversation, QStringLiteral("الدردشة العامة"), 4}, n, &window);
        page->setGeometry(0, 0, 1280, 800);
        page->show();
    }
    qint64 runUntil(const std::function<bool()> &done, qint64 *longestGapMs, qint64 limitMs = 30'000)
    {
        return qt_bench::runUntil(done, longestGapMs, limitMs);
    }
};

void BM_ChatRoomOf500(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{kMessages, 20, -1, 0, 0, 0}, 20261216, QDate(2026, 12, 16));
    const Json messages = roomMessages(gen);
    for (auto _ : state) {
        state.PauseTiming();
        Room room;
        room.server.messages = messages;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        room.open();
        ChatRoomController *c = room.page->controller();
        room.runUntil([&] { return !c->isLoading() && c->list().messages().size() == kMessages; }, nullptr);
        const qint64 firstMs = t.elapsed();
        // The first load's move to the newest message, to its end.
        room.clock.advance(400);
        room.runUntil([&] { return false; }, nullptr, 300);
        ChatMessageListView *list = room.page->messageList();
        const ViewEnd end = viewEnd(list, c->list().messages().back().id);

        // The silent reload of an unchanged room.
        const int madeBefore = list->bubblesMade();
        int reloads = 0;
        QObject::connect(c, &ChatRoomController::messagesChanged, [&] { ++reloads; });
        room.clock.advance(ChatRoomController::kRefreshMs);
        qint64 reloadStall = 0;
        const qint64 reloadMs = room.runUntil([&] { return reloads == 1; }, &reloadStall);
        const int madeUnchanged = list->bubblesMade() - madeBefore;

        // And one with a new message.
        room.server.messages.push_back(messages.back());
        room.server.messages.back()["id"] = 5000;
        room.server.messages.back()["content"] = "رسالة جديدة الآن";
        const int madeBeforeNew = list->bubblesMade();
        room.clock.advance(ChatRoomController::kRefreshMs);
        qint64 newStall = 0;
        room.runUntil([&] { return reloads == 2; }, &newStall);
        const int madeNew = list->bubblesMade() - madeBeforeNew;

        // Scrolling the whole room page by page, each step drawn.
        QScrollBar *bar = list->verticalScrollBar();
        QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
        qint64 slowestStepNs = 0;
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
            QElapsedTimer step;
            step.start();
            bar->setValue(value);
            QCoreApplication::processEvents();
            QPainter p(&frame);
            room.window.render(&p);
            slowestStepNs = std::max(slowestStepNs, step.nsecsElapsed());
        }
        state.PauseTiming();
        state.counters["first_load_ms"] = double(firstMs);
        state.counters["reload_ms"] = double(reloadMs);
        state.counters["reload_stall_ms"] = double(reloadStall);
        state.counters["reload_bubbles_made"] = madeUnchanged;
        state.counters["new_message_stall_ms"] = double(newStall);
        state.counters["new_message_bubbles_made"] = madeNew;
        state.counters["scroll_step_ms"] = double(slowestStepNs) / 1e6;
        state.counters["messages"] = double(c->list().messages().size());
        state.counters["newest_below_view_px"] = end.newestBelowView;
        state.counters["view_short_of_end_px"] = end.shortOfEnd;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatRoomOf500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A message as long as one pasted from a document, with a long link at its end.
QString longMessage(const office::Generator &gen)
{
    QString text;
    for (int i = 0; text.size() < 170'000; ++i)
        text += QStringLiteral("%1: تجديد الإقامة %2 وسداد الرسوم عن الفترة %3، ")
                    .arg(gen.company(i % kMessages)->name)
                    .arg(2'300'000'000LL + i * 104729LL)
                    .arg(i % 12 + 1);
    text += QStringLiteral("https://muqeem.sa/#/services/") + QString(400, QLatin1Char('a'));
    return text;
}

void BM_ChatRoomWithALongMessage(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{kMessages, 20, -1, 0, 0, 0}, 20261216, QDate(2026, 12, 16));
    Json messages = roomMessages(gen);
    messages.back()["content"] = longMessage(gen).toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        Room room;
        room.server.messages = messages;
        state.ResumeTiming();
        room.open();
        ChatRoomController *c = room.page->controller();
        qint64 openStall = 0;
        room.runUntil([&] { return !c->isLoading() && c->list().messages().size() == kMessages; }, &openStall);
        room.clock.advance(400);
        qint64 settleStall = 0;
        room.runUntil([&] { return false; }, &settleStall, 300);
        ChatMessageListView *list = room.page->messageList();
        // Scroll steps over the last screens, where the long message stands, each drawn.
        QScrollBar *bar = list->verticalScrollBar();
        QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
        qint64 slowestStepNs = 0;
        for (int value = bar->maximum(); value >= std::max(0, bar->maximum() - 6 * bar->pageStep());
             value -= bar->singleStep() * 3) {
            QElapsedTimer step;
            step.start();
            bar->setValue(value);
            QCoreApplication::processEvents();
            QPainter p(&frame);
            room.window.render(&p);
            slowestStepNs = std::max(slowestStepNs, step.nsecsElapsed());
        }
        state.PauseTiming();
        state.counters["long_open_stall_ms"] = double(std::max(openStall, settleStall));
        state.counters["long_scroll_step_ms"] = double(slowestStepNs) / 1e6;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatRoomWithALongMessage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same room: "Show the whole message" on the 170,000-character paragraph. The longest stall of the
// window from the click through the next 1.5 s, the window drawn every 16 ms on the way
// (whole_open_stall_ms), and of a move to the text's end, drawn (whole_end_stall_ms). Goal: under 50 ms.
void BM_WholeLongMessage(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{kMessages, 20, -1, 0, 0, 0}, 20261216, QDate(2026, 12, 16));
    Json messages = roomMessages(gen);
    messages.back()["content"] = longMessage(gen).toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        Room room;
        room.server.messages = messages;
        room.open();
        ChatRoomController *c = room.page->controller();
        room.runUntil([&] { return !c->isLoading() && c->list().messages().size() == kMessages; }, nullptr);
        room.clock.advance(400);
        room.runUntil([&] { return false; }, nullptr, 300);
        ChatBubble *bubble = room.page->messageList()->bubbleFor(c->list().messages().back().id);
        QPushButton *whole = bubble ? bubble->wholeButton() : nullptr;
        if (!whole) {
            state.SkipWithError("the long message offers no whole view");
            break;
        }
        state.ResumeTiming();
        QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
        QTimer draw;
        draw.setInterval(16);
        QObject::connect(&draw, &QTimer::timeout, [&] {
            QPainter p(&frame);
            room.window.render(&p);
        });
        draw.start();
        QTimer::singleShot(0, whole, [whole] { whole->click(); });
        QElapsedTimer since;
        since.start();
        qint64 openStall = 0;
        room.runUntil([&] { return since.elapsed() > 1500; }, &openStall);
        auto *text = room.window.findChild<QAbstractScrollArea *>(QStringLiteral("chatWholeMessageText"));
        qint64 endStall = 0;
        if (text) {
            QTimer::singleShot(0, text,
                               [text] { text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum()); });
            since.restart();
            room.runUntil([&] { return since.elapsed() > 500; }, &endStall);
        }
        draw.stop();
        state.PauseTiming();
        state.counters["whole_open_stall_ms"] = double(openStall);
        state.counters["whole_end_stall_ms"] = double(endStall);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WholeLongMessage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 1,000 rooms as an office server with many teams lists them: names, types and counts all differ.
Json thousandRooms(const office::Generator &gen)
{
    static const char *const types[] = {"general", "support", "announcements", "discussion", "private"};
    static const char *const icons[] = {"💬", "support", "news", "chat", "🔒", "work", "tech"};
    Json list = Json::array();
    for (int i = 0; i < 1000; ++i) {
        const QString company = gen.company(i % kMessages)->name;
        list.push_back(
            Json{{"id", 100 + i},
                 {"room_name", QStringLiteral("فريق %1 - %2").arg(company).arg(i + 1).toStdString()},
                 {"description", i % 3 ? Json(QStringLiteral("متابعة معاملات %1 وموظفيها").arg(company).toStdString())
                                       : Json(nullptr)},
                 {"room_type", types[i % 5]},
                 {"icon", icons[i % 7]},
                 {"max_active_participants", 50 + i % 200},
                 {"current_active_count", (i * 37) % 90},
                 {"total_members", 10 + (i * 13) % 300},
                 {"is_active", 1},
                 {"is_joined", i % 4 == 0 ? 1 : 0},
                 {"created_at", QDateTime(gen.today().addDays(-(i % 1000)), QTime(9, i % 60))
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    .toStdString()}});
    }
    return list;
}

void BM_RoomsPageOf1000(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{kMessages, 20, -1, 0, 0, 0}, 20261216, QDate(2026, 12, 16));
    const Json rooms = thousandRooms(gen);
    for (auto _ : state) {
        state.PauseTiming();
        Room room;
        room.server.rooms = rooms;
        state.ResumeTiming();
        auto *page = new PublicRoomsScreen(room.neighbours(), true, &room.window);
        page->setGeometry(0, 0, 1280, 800);
        page->show();
        qint64 openStall = 0;
        room.runUntil([&] { return !page->isLoading(); }, &openStall);
        qint64 settleStall = 0;
        room.runUntil([&] { return false; }, &settleStall, 300);
        // Refresh, as the person presses it.
        auto *refresh = page->findChild<QToolButton *>(QStringLiteral("chatRoomsRefresh"));
        refresh->click();
        qint64 refreshStall = 0;
        room.runUntil([&] { return !page->isLoading(); }, &refreshStall);
        qint64 refreshSettle = 0;
        room.runUntil([&] { return false; }, &refreshSettle, 300);
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("chatRoomsGrid"));
        QScrollBar *bar = scroll->verticalScrollBar();
        // Rows are made as they come into view, over turns of the loop: what counts is the longest the
        // window waits for one while the page is scrolled down a page at a time.
        qint64 scrollStall = 0;
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
            bar->setValue(value);
            qint64 gap = 0;
            room.runUntil([&] { return false; }, &gap, 40);
            scrollStall = std::max(scrollStall, gap);
        }
        state.PauseTiming();
        state.counters["rooms_open_stall_ms"] = double(std::max(openStall, settleStall));
        state.counters["rooms_refresh_stall_ms"] = double(std::max(refreshStall, refreshSettle));
        state.counters["rooms_scroll_stall_ms"] = double(scrollStall);
        state.counters["rooms"] = double(page->rooms().size());
        delete page;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoomsPageOf1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInWidgetApplication(argc, argv);
}
