/*
 * Builds a scrolling page of statistic cards and quick action buttons from two fixed tables, and
 * fills in its words, numbers and button colours in a separate step. The constructor makes the
 * widgets once and leaves captions, heading and buttons without text; showStatistics writes them
 * and can run again after a change of data, language or theme. Cards, values, captions and buttons
 * sit in lists that follow the order of the tables, so one index reaches both a table row and its
 * widgets. Clicks only leave as signals, for the owner to act on.
 */
#include "screens/chat_admin/chat_admin_dashboard.h"

#include "generated/app_localizations.h"
#include "screens/chat_admin/chat_admin_list_parts.h"
#include "state/chat_admin_rules.h"
#include "utils/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The key does two jobs: it is looked up in the statistics map, and it ends the object name of the
// value label, so "total_rooms" gives "chatStatValue_total_rooms".
struct StatCard {
    const char *key;
    const char *arabic;
    const char *english;
    QColor color;
    const char *glyph;
};

// The order here is the order on the page, and showStatistics reads this table by card index.
const StatCard kStatCards[] = {
    {"total_rooms", "إجمالي الغرف", "Total Rooms", QColor(0x21, 0x96, 0xF3), "💬"},
    {"total_messages", "إجمالي الرسائل", "Total Messages", QColor(0x4C, 0xAF, 0x50), "✉"},
    {"active_users_24h", "المستخدمين النشطين", "Active Users", QColor(0xFF, 0x98, 0x00), "👥"},
    {"total_moderators", "مشرفو الدردشة", "Chat Moderators", QColor(0x9C, 0x27, 0xB0), "🛡"},
    {"messages_today", "رسائل اليوم", "Messages today", QColor(0x00, 0xBC, 0xD4), "📅"},
    {"pending_reports", "تقارير معلقة", "Pending reports", QColor(0xF4, 0x43, 0x36), "⚠"},
};

struct QuickAction {
    const char *name;
    const char *arabic;
    const char *english;
    QColor color;
    const char *glyph;
};

// The constructor connects these rows to signals by position. Moving a row without moving its
// connect line would make a button do another one's work.
const QuickAction kQuickActions[] = {
    {"chatAdminQuickCreate", "إنشاء غرفة دردشة", "Create Chat Room", QColor(0x21, 0x96, 0xF3), "+"},
    {"chatAdminQuickPromote", "ترقية إلى مشرف", "Promote to Moderator", QColor(0x4C, 0xAF, 0x50), "⬆"},
    {"chatAdminQuickReports", "عرض التقارير", "View reports", QColor(0xFF, 0x98, 0x00), "⚑"},
    {"chatAdminQuickSettings", "إعدادات الدردشة", "Chat Settings", QColor(0x75, 0x75, 0x75), "⚙"},
};

// Picks the language at the moment of the call, so a text already set stays in the old language
// until it is set again.
QString tr2(const char *arabic, const char *english)
{
    return AppLocalizations::current().tr(QString::fromUtf8(arabic), QString::fromUtf8(english));
}

} // namespace

ChatAdminDashboard::ChatAdminDashboard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatAdminDashboard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget *content = nullptr;
    QVBoxLayout *v = nullptr;
    QScrollArea *scroll = scrollingList(this, content, v);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    _grid = new QGridLayout;
    _grid->setSpacing(12);
    for (const StatCard &s : kStatCards) {
        auto *card = new QFrame(content);
        card->setObjectName(QStringLiteral("chatStatCard"));
        card->setMinimumHeight(120);
        // The selector names the object, so the gradient stays on the card's frame and its labels
        // remain transparent. darker(130) divides the brightness by 1.3: the blue card goes from
        // 243 to about 187 at the far corner.
        card->setStyleSheet(QStringLiteral("QFrame#chatStatCard{border-radius:14px;background:qlineargradient("
                                           "x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}"
                                           "QFrame#chatStatCard QLabel{color:white;background:transparent;}")
                                .arg(s.color.name(), s.color.darker(130).name()));
        auto *c = new QVBoxLayout(card);
        c->setSpacing(4);
        auto *glyph = new TextLabel(QString::fromUtf8(s.glyph), card);
        glyph->setAlignment(Qt::AlignCenter);
        styleText(glyph, 1.6);
        auto *value = new TextLabel(QStringLiteral("0"), card);
        value->setObjectName(QStringLiteral("chatStatValue_") + QLatin1String(s.key));
        value->setAlignment(Qt::AlignCenter);
        styleText(value, 1.8, true);
        auto *label = new TextLabel(card);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        c->addWidget(glyph);
        c->addWidget(value);
        c->addWidget(label);
        _cards << card;
        _values << value;
        _labels << label;
    }
    // Needs the finished list of cards, so it comes after the loop.
    placeCards();
    v->addLayout(_grid);
    _heading = new TextLabel(content);
    styleText(_heading, 1.15, true);
    v->addWidget(_heading);
    auto *actions = new QWidget(content);
    auto *flow = new FlowLayout(actions, 10, 10);
    for (const QuickAction &a : kQuickActions) {
        auto *b = new QPushButton(actions);
        b->setObjectName(QLatin1String(a.name));
        b->setCursor(Qt::PointingHandCursor);
        flow->addWidget(b);
        _actions << b;
    }
    connect(_actions[0], &QPushButton::clicked, this, &ChatAdminDashboard::createRoomRequested);
    connect(_actions[1], &QPushButton::clicked, this, &ChatAdminDashboard::moderatorsRequested);
    connect(_actions[2], &QPushButton::clicked, this, &ChatAdminDashboard::reportsRequested);
    connect(_actions[3], &QPushButton::clicked, this, &ChatAdminDashboard::settingsRequested);
    v->addWidget(actions);
    v->addStretch(1);
    outer->addWidget(scroll);
}

void ChatAdminDashboard::placeCards()
{
    // This only takes the cards out of the grid; they live on as children of the page and can be
    // added again in new cells.
    for (QWidget *card : _cards)
        _grid->removeWidget(card);
    // Fills row by row. Card 4 lands in row 1, column 1 with three columns, and in row 2, column 0
    // with two. The column count is a divisor here and must be above zero.
    for (int i = 0; i < _cards.size(); ++i)
        _grid->addWidget(_cards[i], i / _columns, i % _columns);
    // Goes over three columns even when two are used: after a change from three to two, the empty
    // third column would otherwise keep its stretch and its share of the width.
    for (int c = 0; c < 3; ++c)
        _grid->setColumnStretch(c, c < _columns ? 1 : 0);
}

void ChatAdminDashboard::setColumns(int columns)
{
    // The panel calls this on each resize, so an unchanged count must cost nothing.
    if (columns == _columns)
        return;
    _columns = columns;
    placeCards();
}

void ChatAdminDashboard::showStatistics(const nlohmann::ordered_json &statistics, int columns)
{
    setColumns(columns);
    for (int i = 0; i < _cards.size(); ++i) {
        _values[i]->setText(chat_admin::statisticText(statistics, kStatCards[i].key));
        _labels[i]->setText(tr2(kStatCards[i].arabic, kStatCards[i].english));
    }
    _heading->setText(tr2("إجراءات سريعة", "Quick actions"));
    const bool dark = AppTheme::active().dark;
    for (int i = 0; i < _actions.size(); ++i) {
        _actions[i]->setText(QString::fromUtf8(kQuickActions[i].glyph) + QLatin1Char(' ') +
                             tr2(kQuickActions[i].arabic, kQuickActions[i].english));
        // Grey text would fade into the dark page: a lighter grey there.
        QColor color = kQuickActions[i].color;
        if (dark && color.saturation() == 0)
            color = QColor(0xBD, 0xBD, 0xBD);
        QColor tint = color;
        // An alpha of 40 out of 255 gives a tint of about 16 percent. It has to be written with
        // HexArgb below, because the plain colour name drops the alpha.
        tint.setAlpha(40);
        _actions[i]->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %1;border-radius:10px;"
                           "padding:10px 14px;font-weight:bold;}")
                .arg(color.name(), tint.name(QColor::HexArgb)));
    }
}

} // namespace orlumo
