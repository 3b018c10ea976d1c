/*
 * Builds the scrolling home page and keeps its figures, announcements, news and update notice
 * current. build() creates the widgets once; afterwards small methods push state into them: tick()
 * and rebuildFeed() for what ages, recountRecords() and loadStatistics() for the numbers,
 * showNoticeState() for the update. The slow work runs in detached coroutines that can outlive the
 * page, so they hold a QPointer to it and test it after a wait before touching members. A refresh,
 * from the button or F5, reruns the statistics load, the notification check and the update check.
 * Timers and animation run on the injected clock.
 */
#include "screens/home/home_page.h"
#include "services/app/neighbours.h"
#include "services/notifications/notification_helper_interface.h"
#include "services/update/update_service_interface.h"

#include "screens/due_dates/widget_alert_surface.h"
#include "screens/home/home_announcements.h"
#include "screens/home/home_date_card.h"
#include "screens/home/home_update_notice.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/auth/auth_service.h"
#include "services/notifications/notification_service.h"
#include "services/records/database_service.h"
#include "state/notification_helper.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/clock_animation.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/flow_layout.h"
#include "widgets/home/home_controls.h"
#include "widgets/home/home_icons.h"
#include "widgets/section_page.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// How long the update toast stays before the strip at the bottom takes over, and how long its
// slide and fade last.
constexpr qint64 kToastMs = 6000;
constexpr int kToastMotionMs = 250;

// The colour is taken by value, so the caller's accent keeps its own opacity. Alpha runs from 0 to
// 255: 36 is about 14 percent.
QColor tint(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// The rounded banner at the top of the page.
class Banner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Theme and size are read at paint time, so a palette change needs no more than a repaint.
        const bool dark = AppTheme::forPalette(palette()).dark;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, dark ? QColor(0x0F, 0x3D, 0x5C) : QColor(0x00, 0x96, 0x88));
        g.setColorAt(1, dark ? QColor(0x4A, 0x1D, 0x6B) : QColor(0x2E, 0x7D, 0x32));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

} // namespace

// One statistics card: icon in a tinted square, label, number and a chevron; a press anywhere opens
// its section.
class HomePage::StatCard : public QAbstractButton {
public:
    // The height is fixed here, while the width is set from outside by HomePage::applyWidths().
    StatCard(HomeIcon icon, QColor color, QWidget *parent) : QAbstractButton(parent), _icon(icon), _color(color)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(92);
    }
    void setLabel(const QString &label)
    {
        _label = label;
        nameForReader();
        update();
    }
    // The figure is stored as the button's own text, which paintEvent() and nameForReader() read
    // back. The label lives separately in _label, so either can change first.
    void setNumber(int number)
    {
        setText(QString::number(number));
        nameForReader();
        update();
    }
    // Reports the width the card has now, which applyWidths() fixed, so a layout asking for the
    // hint keeps that width.
    QSize sizeHint() const override { return QSize(width(), 92); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        paintHomeCard(this, 16);
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // In a 92 px card the square starts 20 px from the top. For right-to-left layouts it moves
        // to the right edge, 16 px in, and the chevron goes to the left.
        const QRectF square(rtl ? width() - 16 - 52 : 16, (height() - 52) / 2.0, 52, 52);
        p.setPen(Qt::NoPen);
        p.setBrush(tint(_color, theme.dark ? 60 : 36));
        p.drawRoundedRect(square, 14, 14);
        paintIcon(p, _icon, square.adjusted(13, 13, -13, -13), _color);
        const QRectF chevron(rtl ? 14 : width() - 14 - 20, (height() - 20) / 2.0, 20, 20);
        paintIcon(p, HomeIcon::Chevron, chevron, theme.secondaryText, layoutDirection());
        // Margin, square and gap: text starts 82 px in. For a 300 px card the text is 300 - 82 -
        // 42 = 176 px wide, from 82 to 258 left to right and from 42 to 218 right to left, clear
        // of the chevron and the square both ways.
        const qreal textStart = 16 + 52 + 14;
        const QRectF text(rtl ? 14 + 20 + 8 : textStart, 14, width() - textStart - 14 - 20 - 8, height() - 28);
        // The side is already chosen from the layout direction. Without AlignAbsolute Qt would
        // swap left and right once more for right-to-left text.
        const Qt::Alignment side = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        QFont f = font();
        p.setFont(f);
        p.setPen(theme.secondaryText);
        const QRectF labelBox(text.left(), text.top(), text.width(), text.height() / 2);
        // The label takes the upper half of the text area and the number the lower, 32 px each. A
        // long translation is cut with an ellipsis before it can run under the chevron.
        p.drawText(labelBox, side | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(_label, Qt::ElideRight, int(text.width())));
        QFont big = f;
        big.setBold(true);
        big.setPixelSize(26);
        p.setFont(big);
        p.setPen(theme.text);
        p.drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2), side | Qt::AlignVCenter,
                   this->text());
    }

private:
    // The label with the figure: a number alone says nothing.
    void nameForReader() { setAccessibleName(_label.isEmpty() ? text() : _label + QStringLiteral(": ") + text()); }

    HomeIcon _icon;
    QColor _color;
    QString _label;
};

// One tile of the services grid: a tinted 48 px icon box above its label.
class HomePage::ServiceTile : public QAbstractButton {
public:
    ServiceTile(HomeIcon icon, QColor color, QWidget *parent) : QAbstractButton(parent), _icon(icon), _color(color)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The faint hover background depends on underMouse(), which is why enterEvent() and
        // leaveEvent() ask for a repaint.
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(tint(_color, 18));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        }
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.95);
        const QFontMetrics fm(f);
        // Icon, gap and two text lines are centred as one block, with two lines reserved even for
        // a short label so that icons in a row line up. With a line spacing of 20 the block is 96
        // px, so in a 120 px tile it starts at 12; in a low tile it starts no higher than 4.
        const qreal block = 48 + 8 + fm.lineSpacing() * 2;
        const qreal top = std::max(4.0, (height() - block) / 2);
        const QRectF box((width() - 48) / 2.0, top, 48, 48);
        p.setPen(Qt::NoPen);
        p.setBrush(tint(_color, theme.dark ? 60 : 34));
        p.drawRoundedRect(box, 14, 14);
        paintIcon(p, _icon, box.adjusted(12, 12, -12, -12), _color);
        p.setFont(f);
        p.setPen(theme.text);
        // At most two lines, the second cut with an ellipsis.
        const QRectF label(4, box.bottom() + 8, width() - 8, fm.lineSpacing() * 2 + 2);
        // Wrapping at words leaves unused room at the end of the first line, so a text too long
        // for two lines is cut to two line widths less two average characters. With a 100 px box
        // and 7 px characters, a text over 200 px is shortened to 186.
        QString t = text();
        if (fm.horizontalAdvance(t) > label.width() * 2)
            t = fm.elidedText(t, Qt::ElideRight, int(label.width() * 2 - fm.averageCharWidth() * 2));
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, t);
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    HomeIcon _icon;
    QColor _color;
};

// The translucent panel of the services grid: 4 columns, tiles taller than wide (width / height
// 0.72) up to 120 px high, 10 px between rows and 8 px between columns; as high as its rows.
class HomePage::ServicesPanel : public QWidget {
public:
    explicit ServicesPanel(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("servicesGrid"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void addTile(ServiceTile *tile) { _tiles.append(tile); }
    // Adding 3 before dividing rounds the row count up: 7 tiles make 2 rows. At width 400 a tile
    // is (400 - 24 - 24) / 4 = 88 px wide, its height 122 is capped to 120, and the panel becomes
    // 24 + 240 + 10 = 274 px high.
    int heightForWidth(int w) const override
    {
        const int rows = (int(_tiles.size()) + 3) / 4;
        return kPad * 2 + rows * tileHeight(w) + (rows - 1) * 10;
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    // Places the tiles by hand, without a layout. Fixing the height can cause a second resize, but
    // the height depends on the width alone, so the second pass asks for the same value and the
    // sequence ends.
    void resizeEvent(QResizeEvent *) override
    {
        // The height follows the width; a window a few hundred pixels wide would otherwise
        // give tiles taller than the screen.
        setFixedHeight(heightForWidth(width()));
        const int tw = tileWidth(width());
        const int th = tileHeight(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < _tiles.size(); ++i) {
            const int col = i % 4;
            const int row = i / 4;
            const int x = kPad + col * (tw + 8);
            // Right to left mirrors the column: at width 400 column 1 starts at 108, and mirrored
            // at 400 - 108 - 88 = 204, which is where column 2 sits left to right.
            _tiles[i]->setGeometry(rtl ? width() - x - tw : x, kPad + row * (th + 10), tw, th);
        }
    }
    void paintEvent(QPaintEvent *) override { paintHomeCard(this, 20, true); }

private:
    static constexpr int kPad = 12;
    // The lower bound of 1 keeps the size positive when the panel is narrower than its padding and
    // gaps.
    static int tileWidth(int w) { return std::max(1, (w - 2 * kPad - 3 * 8) / 4); }
    static int tileHeight(int w) { return std::min(120, int(tileWidth(w) / 0.72)); }
    QList<ServiceTile *> _tiles;
};

HomePage::HomePage(std::function<void(int)> onNavigate, std::function<void(const QString &)> onOpenTutorialsCategory,
                   QWidget *parent)
    : QWidget(parent), _onNavigate(std::move(onNavigate)), _onOpenTutorialsCategory(std::move(onOpenTutorialsCategory)),
      _clock(AppContext::current().clock()), _now(_clock.now()), _alerts(std::make_unique<WidgetAlertSurface>(this))
{
    setObjectName(QStringLiteral("homePage"));
    // The ticker and the date card (seeded with today) come first, then the three independent
    // starts: the notification check, the clock and the statistics.
    build();
    // retranslate() writes into widgets without testing them for null, so build() has to be
    // finished before the language hook, the timer or a subscription can call back.
    followLanguage(this, [this] { retranslate(); });
    startDetached(initializeNotifications(), QStringLiteral("home notification check"));
    // One repeating second drives the date card and the ages in the feed through tick(). The
    // destructor cancels it.
    _clockTimer = _clock.scheduleRepeating(1000, this, [this] { tick(); });
    startDetached(loadStatistics(), QStringLiteral("home statistics"));
    // Records a sync brings (or any other write) show in the figures without opening the page again;
    // a pull of thousands counts once when it settles, not at every slice it stores.
    connect(&DatabaseService::instance(), &DatabaseService::recordsChanged, this, [this] {
        // The first change arms the timer and later ones are ignored until it fires; they do not
        // push it back. Changes at 0, 300 and 700 ms therefore give one count at 800. While
        // _loaded is false the statistics load does the counting itself.
        if (_recountTimer >= 0 || !_loaded)
            return;
        _recountTimer = _clock.schedule(800, this, [this] {
            // Cleared before the count, so a change arriving from here on can arm a new timer.
            _recountTimer = -1;
            recountRecords();
        });
    });

    // Either of these two services may be absent. rebuildFeed() copes with that: without tutorials
    // the feed is built from an empty list, and without the sections notifier the announcements
    // bar is shown.
    if (TutorialServiceInterface *tutorials = Neighbours::tutorials())
        tutorials->subscribe(this, [this] { rebuildFeed(); });
    if (SectionsVisibilityNotifier *sections = SectionsVisibilityNotifier::instance())
        connect(sections, &SectionsVisibilityNotifier::changed, this, [this] { rebuildFeed(); });
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // Window scope makes F5 work wherever the focus is in the window, not just inside this page.
    f5->setContext(Qt::WindowShortcut);
    connect(f5, &QShortcut::activated, this, [this] { runRefresh(); });
}

// Brings the four figures up to date in one synchronous pass. It does not wait for the due items:
// if their count is not ready, the last known one stays.
void HomePage::recountRecords()
{
    try {
        NotificationHelperInterface &due = Neighbours::notificationHelper();
        // The result goes into a local first, so an exception leaves both _counts and the numbers
        // on the cards as they were.
        const HomeCounts counts = countRecords(DatabaseService::instance(), due.countIfReady().value_or(_counts.due));
        _counts = counts;
        // The order must match the cards array in build(): companies, tasks, accounts, due.
        const int numbers[] = {counts.companies, counts.tasks, counts.accounts, counts.due};
        for (int i = 0; i < _cards.size(); ++i)
            _cards[i]->setNumber(numbers[i]);
    } catch (...) {
        // The boxes are changing hands: the next change counts again.
    }
}

// The timer callbacks capture this, so pending ones are cancelled before the members go. The
// recount and toast timers hold -1 when nothing is pending; the clock timer is set in the
// constructor and runs for the page's whole life.
HomePage::~HomePage()
{
    if (_recountTimer >= 0)
        _clock.cancel(_recountTimer);
    _clock.cancel(_clockTimer);
    if (_updateToastTimer >= 0)
        _clock.cancel(_updateToastTimer);
}

void HomePage::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("homeScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the content widget leave their backgrounds unfilled so that the one painted
    // by HomePage::paintEvent() shows through.
    _scroll->viewport()->setAutoFillBackground(false);
    // The room inside the scroll bar decides the card widths.
    _scroll->viewport()->installEventFilter(this);
    outer->addWidget(_scroll);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("homeContent"));
    content->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 24, 20, 24);
    col->setSpacing(0);

    // 1. Banner
    auto *banner = new Banner(content);
    banner->setObjectName(QStringLiteral("homeBanner"));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(22, 18, 18, 18);
    bannerRow->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    _title = new TextLabel(banner);
    _title->setObjectName(QStringLiteral("homeTitle"));
    QFont tf = _title->font();
    tf.setBold(true);
    tf.setPixelSize(22);
    _title->setFont(tf);
    _title->setWordWrap(true);
    _subtitle = new TextLabel(banner);
    _subtitle->setWordWrap(true);
    for (QLabel *l : {_title, _subtitle})
        l->setStyleSheet(QStringLiteral("color: white;"));
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    bannerRow->addLayout(titles, 1);
    auto *refresh = new QPushButton(banner);
    refresh->setObjectName(QStringLiteral("homeRefreshButton"));
    refresh->setCursor(Qt::PointingHandCursor);
    // The icon is drawn at 40 logical pixels and shown at 22, scaled by the screen's pixel ratio
    // to stay sharp. At ratio 2 the pixmap holds 80 x 80 pixels while the painter below still
    // works in 0 to 40.
    QPixmap arrows(QSize(40, 40) * devicePixelRatio());
    arrows.setDevicePixelRatio(devicePixelRatio());
    arrows.fill(Qt::transparent);
    {
        // The painter has a scope of its own because it must finish before the pixmap is copied
        // into the icon.
        QPainter p(&arrows);
        paintIcon(p, HomeIcon::Update, QRectF(0, 0, 40, 40), Qt::white);
    }
    refresh->setIcon(QIcon(arrows));
    refresh->setIconSize(QSize(22, 22));
    refresh->setFixedSize(38, 38);
    // The 19 px radius is half the fixed 38 px size, which makes the button a circle.
    refresh->setStyleSheet(QStringLiteral("QPushButton#homeRefreshButton { background: rgba(255,255,255,40);"
                                          " border: none; border-radius: 19px; }"
                                          "QPushButton:hover { background: rgba(255,255,255,70); }"
                                          "QPushButton:disabled { color: rgba(255,255,255,120); }"));
    connect(refresh, &QPushButton::clicked, this, [this] { runRefresh(); });
    _refreshButton = refresh;
    bannerRow->addWidget(refresh, 0, Qt::AlignVCenter);
    bannerRow->addWidget(new HomeIconView(HomeIcon::Rocket, 44, Qt::white, banner), 0, Qt::AlignVCenter);
    col->addWidget(banner);
    col->addSpacing(24);

    // 2. Announcements
    QLabel *label = nullptr;
    _announcementsHeading = makeSectionHeading(content, label, QStringLiteral("announcementsHeading"));
    // The heading's text label is kept as a property of the heading so that retranslate() can find
    // it later. It is stored as QObject * because it is read back as exactly that type; a QLabel *
    // in the variant would need a conversion. The label variable is reused for the following
    // headings.
    _announcementsHeading->setProperty("headingLabel", QVariant::fromValue(static_cast<QObject *>(label)));
    col->addWidget(_announcementsHeading);
    col->addSpacing(12);
    _bar = new AnnouncementsBar(_clock, content);
    connect(_bar, &AnnouncementsBar::addClicked, this,
            [this] { startDetached(openCreateAnnouncement(), QStringLiteral("posting an announcement")); });
    // A tap on the moving line opens the first announcement of the list, whichever line is
    // passing. While the tutorials are still loading the ticker shows no announcement, so the tap
    // is ignored.
    connect(_bar, &AnnouncementsBar::tickerTapped, this, [this] {
        const TutorialServiceInterface *t = Neighbours::tutorials();
        if (t && !t->initialized())
            return;
        if (!_announcements.empty())
            showSnippet(_announcements.front());
    });
    col->addWidget(_bar);
    col->addSpacing(16);

    // 3. News
    _newsHeading = makeSectionHeading(content, label, QStringLiteral("newsHeading"));
    _newsHeading->setProperty("headingLabel", QVariant::fromValue(static_cast<QObject *>(label)));
    col->addWidget(_newsHeading);
    col->addSpacing(12);
    _news = new NewsPanel(content);
    connect(_news, &NewsPanel::moreClicked, this, [this] { openLatestNews(); });
    connect(_news, &NewsPanel::newsTapped, this, [this] {
        if (_latestNews)
            showSnippet(*_latestNews);
    });
    col->addWidget(_news);
    col->addSpacing(24);

    // 4. Statistics
    _analyticsHeading = makeSectionHeading(content, label, QStringLiteral("analyticsHeading"));
    _analyticsHeading->setProperty("headingLabel", QVariant::fromValue(static_cast<QObject *>(label)));
    col->addWidget(_analyticsHeading);
    col->addSpacing(20);
    _cardsBox = new QWidget(content);
    _cardsBox->setObjectName(QStringLiteral("statisticsCards"));
    auto *cardsFlow = new FlowLayout(_cardsBox, 12, 12);
    // A card or tile: its name, icon, accent and the section it opens.
    struct Shortcut {
        const char *name;
        HomeIcon icon;
        QColor color;
        int section;
    };
    // Gives a card or tile its object name and its click target. Shared by both groups, so a
    // section is opened the same way from either.
    const auto leadsTo = [this](QAbstractButton *button, const Shortcut &spec) {
        button->setObjectName(QString::fromLatin1(spec.name));
        // Copied out because the handler runs long after build() has returned, when the local
        // arrays that spec refers to are gone.
        const int section = spec.section;
        connect(button, &QAbstractButton::clicked, this, [this, section] {
            if (_onNavigate)
                _onNavigate(section);
        });
    };
    // The position in this array is what ties a card to its figure and its label. A new or moved
    // entry needs the same change in the numbers arrays of recountRecords() and loadStatistics()
    // and in cardLabels in retranslate().
    const Shortcut cards[] = {
        {"statCompanies", HomeIcon::BusinessCase, QColor(0x1E, 0x88, 0xE5), 1},
        {"statTasks", HomeIcon::TaskCheck, QColor(0x43, 0xA0, 0x47), 2},
        {"statAccounts", HomeIcon::Wallet, QColor(0x8E, 0x24, 0xAA), 3},
        {"statDue", HomeIcon::Alert, QColor(0xF4, 0x51, 0x1E), 4},
    };
    for (const Shortcut &spec : cards) {
        auto *card = new StatCard(spec.icon, spec.color, _cardsBox);
        // Shows 0 until loadStatistics() has counted.
        card->setNumber(0);
        leadsTo(card, spec);
        cardsFlow->addWidget(card);
        _cards.append(card);
    }
    col->addWidget(_cardsBox);
    col->addSpacing(24);

    // 5. Services
    _servicesHeading = makeSectionHeading(content, label, QStringLiteral("servicesHeading"));
    _servicesHeading->setProperty("headingLabel", QVariant::fromValue(static_cast<QObject *>(label)));
    col->addWidget(_servicesHeading);
    col->addSpacing(12);
    _services = new ServicesPanel(content);
    // The order here is matched by tileLabels in retranslate(), which finds the tiles in the order
    // they were created.
    const Shortcut tiles[] = {
        {"serviceInstitutions", HomeIcon::Business, QColor(0x1E, 0x88, 0xE5), 1},
        {"serviceTasks", HomeIcon::TaskCheck, QColor(0x43, 0xA0, 0x47), 2},
        {"serviceAccounts", HomeIcon::Wallet, QColor(0x8E, 0x24, 0xAA), 3},
        {"serviceChat", HomeIcon::ChatBubbles, QColor(0x00, 0xAC, 0xC1), 8},
        {"serviceAssistant", HomeIcon::Sparkles, QColor(0xFF, 0x8F, 0x00), 7},
        {"serviceTutorials", HomeIcon::OpenBook, QColor(0x3F, 0x51, 0xB5), 5},
        {"serviceSettings", HomeIcon::Settings, QColor(0x60, 0x7D, 0x8B), 6},
    };
    for (const Shortcut &spec : tiles) {
        auto *tile = new ServiceTile(spec.icon, spec.color, _services);
        leadsTo(tile, spec);
        _services->addTile(tile);
    }
    col->addWidget(_services);
    col->addSpacing(40);

    // 6. Date card, then room for the update strip.
    _dateCard = new HomeDateCard(_now, content);
    col->addWidget(_dateCard);
    col->addSpacing(24);
    col->addSpacing(110);
    col->addStretch(1);
    _scroll->setWidget(content);

    // The toast and the strip are children of the page, not of the scrolled content, so they float
    // above it and stay put while it scrolls. No layout holds them; placeNotice() sets their
    // geometry.
    _toast = new UpdateToast(this);
    auto *fade = new QGraphicsOpacityEffect(_toast);
    // The toast owns the effect from here on; placeNotice() reaches it through graphicsEffect().
    _toast->setGraphicsEffect(fade);
    _toast->hide();
    connect(_toast, &UpdateToast::viewClicked, this, &HomePage::showUpdateDetails);
    connect(_toast, &UpdateToast::closeClicked, this, &HomePage::dismissUpdateToast);
    _toastMotion = new ClockAnimation(_clock, this);
    _toastMotion->setDuration(kToastMotionMs);
    _toastMotion->setEasingCurve(QEasingCurve::OutCubic);
    // The animation carries one number from 0 (hidden) to 1 (shown). placeNotice() turns it into
    // both position and opacity, so slide and fade cannot drift apart.
    connect(_toastMotion, &ClockAnimation::valueChanged, this, [this] { placeNotice(); });
    _strip = new UpdateStrip(this);
    _strip->hide();
    connect(_strip, &UpdateStrip::detailsClicked, this, &HomePage::showUpdateDetails);
    // The action is read at the moment of the click, so this one connection follows the strip
    // through its states. Install starts the installation; the other actions open section 6.
    connect(_strip, &UpdateStrip::actionClicked, this, [this] {
        if (_strip->action() == UpdateStrip::Action::Install)
            startDetached(installPendingUpdate(), QStringLiteral("update install"));
        else if (_onNavigate)
            _onNavigate(6);
    });
}

void HomePage::retranslate()
{
    _title->setText(_tr("مرحبًا بكم في أورلومو", "Welcome to Orlumo"));
    _subtitle->setText(_tr("الإدارة الذكية للمؤسسات", "Smart Institution Management"));
    _refreshButton->setToolTip(_tr("تحديث (F5)", "Refresh (F5)"));
    _refreshButton->setAccessibleName(_tr("تحديث الصفحة الرئيسية", "Refresh the home page"));
    _scroll->setAccessibleName(_tr("الصفحة الرئيسية", "Home page"));
    // Fetches the label stored by build(); a heading without that property is left alone.
    const auto heading = [](QWidget *w, const QString &text) {
        if (auto *l = qobject_cast<QLabel *>(w->property("headingLabel").value<QObject *>()))
            l->setText(text);
    };
    heading(_announcementsHeading, _tr("شريط الإعلانات", "Announcements Bar"));
    heading(_newsHeading, _tr("الأخبار", "News"));
    heading(_analyticsHeading, _tr("نظرة عامة على التحليلات", "Analytics Overview"));
    heading(_servicesHeading, _tr("خدمات التطبيق", "App Services"));
    const QString cardLabels[] = {_tr("إجمالي الشركات", "Total Companies"), _tr("المهام النشطة", "Active Tasks"),
                                  _tr("الحسابات المالية", "Financial Accounts"),
                                  _tr("الإشعارات المستحقة", "Due Notifications")};
    for (int i = 0; i < _cards.size(); ++i)
        _cards[i]->setLabel(cardLabels[i]);
    const QString tileLabels[] = {_tr("المؤسسات", "Institutions"),      _tr("المهام", "Tasks"),
                                  _tr("الحسابات", "Accounts"),          _tr("المحادثات", "Chat"),
                                  _tr("المساعد الذكي", "AI Assistant"), _tr("الشروحات", "Tutorials"),
                                  _tr("الإعدادات", "Settings")};
    // findChildren() returns direct children in creation order, which pairs them with tileLabels.
    // The bound of 7 is the length of that array, so an extra tile stays unlabelled instead of
    // reading past the end.
    const auto tiles = _services->findChildren<ServiceTile *>();
    for (int i = 0; i < tiles.size() && i < 7; ++i)
        tiles[i]->setText(tileLabels[i]);
    _bar->retranslate();
    _dateCard->retranslate();
    // Texts of the ticker, the news and the update notice are made in the current language.
    _bar->ticker()->setMessages({});
    rebuildFeed();
    showNoticeState();
}

int HomePage::windowWidth() const
{
    // The width of the top-level window, not of this page, which may share the window with other
    // widgets.
    return window()->width();
}

int HomePage::statisticsCardWidth() const
{
    return _cards.isEmpty() ? 0 : _cards.first()->width();
}

void HomePage::applyWidths()
{
    // Two widths are at work: the window's picks the layout steps, and the viewport's says how
    // much room there is. The 40 px are the content's left and right margins, so a viewport of
    // 1000 leaves 960.
    const int w = windowWidth();
    const int available = _scroll->viewport()->width() - 40;
    // The namespace has to be written out: inside the class the plain name finds the member
    // function without parameters, which hides the free one.
    for (StatCard *card : _cards)
        card->setFixedWidth(orlumo::statisticsCardWidth(w, available));
    _dateCard->setWindowWidth(w);
    _bar->setNarrow(isNarrowBar(w));
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidths();
    // The toast and the strip sit outside the layouts, so they have to be moved by hand whenever
    // the page changes size.
    placeNotice();
}

bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    // A scroll bar that appears or goes changes the viewport's width without resizing the page, so
    // resizeEvent() alone would miss it. The event is passed on afterwards and not consumed.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        applyWidths();
    return QWidget::eventFilter(watched, event);
}

void HomePage::paintEvent(QPaintEvent *)
{
    paintSectionBackground(this);
}

void HomePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void HomePage::tick()
{
    // _now is set first because rebuildFeed() measures ages against it.
    _now = _clock.now();
    _dateCard->setNow(_now);
    // Announcements age out within a second of turning 24 hours old.
    rebuildFeed();
}

// Derives the announcements, the news and their visibility afresh from the tutorials service and
// pushes them into the widgets. It keeps nothing from the previous run, so it can be called at any
// time after build(); the clock, the subscriptions and the loaders all do.
void HomePage::rebuildFeed()
{
    const TutorialServiceInterface *tutorials = Neighbours::tutorials();
    // A missing service does not count as loading; it gives an empty feed. Only a service that
    // exists and is not yet initialized counts, and tickerMessages() is told which case applies.
    const bool loading = tutorials && !tutorials->initialized();
    const std::vector<TutorialSummary> published =
        tutorials ? tutorials->publishedTutorials() : std::vector<TutorialSummary>{};
    _announcements = loading ? std::vector<TutorialSummary>{} : homeAnnouncements(published, _now);
    _latestNews = loading ? std::nullopt : homeNews(published);

    const SectionsVisibilityNotifier *sections = SectionsVisibilityNotifier::instance();
    const bool showBar = !sections || sections->showAnnouncements();
    _announcementsHeading->setVisible(showBar);
    _bar->setVisible(showBar);
    // The ticker starts with the first lines it is given, so a bar that is never shown never runs.
    if (showBar)
        _bar->ticker()->setMessages(tickerMessages(loading, _announcements));
    // The panel gets a pointer into _latestNews, or null when there is no news. The next rebuild
    // assigns that member again, so the pointer is good only until then.
    _news->setNews(_latestNews ? &*_latestNews : nullptr,
                   _latestNews ? tutorialAge(_latestNews->createdAt, _now) : QString());
}

// Starts the notification check for the page's first appearance. The settings are loaded before
// the first wait, so the check that follows already finds them.
QCoro::Task<> HomePage::initializeNotifications()
{
    QPointer<HomePage> self(this);
    if (NotificationService *service = NotificationService::instance())
        service->loadSettings();
    // After the first frame, while the page is still there; in slices, so the window stays live.
    co_await _clock.wait(0);
    // The page may have been closed during the wait. The QPointer is then null, and neither the
    // page nor _alerts may be used any more.
    if (!self)
        co_return;
    auto check = NotificationHelper::checkInSlices(self.data(), _alerts.get(), true);
    co_await std::move(check);
}

// Fills the four cards, starts the feed on the side and ends with the update check. Runs when the
// page is created and again inside refresh(); _loaded becomes true at its end even after a
// failure.
QCoro::Task<> HomePage::loadStatistics()
{
    QPointer<HomePage> self(this);
    // Counting every company takes a turn of its own, after the page is first drawn and after the first
    // slice of the notification check, which starts a turn after the page too.
    for (int turns = 0; turns < 2; ++turns) {
        auto turn = _clock.wait(0);
        co_await std::move(turn);
        if (!self)
            co_return;
    }
    // The announcements and news come from the server: the office's own figures never wait for them.
    startDetached(loadFeed(), QStringLiteral("home announcements"));
    // A QCoro task starts running at the call and continues to its first suspension, so part of
    // loadFeed() has already run here and the page is tested again.
    if (!self)
        co_return;
    try {
        NotificationHelperInterface &due = Neighbours::notificationHelper();
        std::optional<int> ready = due.countIfReady();
        // If the due items are not counted yet, the previous figure stands in for them, so on a
        // refresh the card does not fall to 0 in between.
        HomeCounts counts = countRecords(DatabaseService::instance(), ready.value_or(_counts.due));
        // counts lives in the coroutine's frame and survives the wait below, so the same lambda
        // can show the first figures and then the corrected one.
        const auto show = [&] {
            _counts = counts;
            const int numbers[] = {counts.companies, counts.tasks, counts.accounts, counts.due};
            for (int i = 0; i < _cards.size(); ++i)
                _cards[i]->setNumber(numbers[i]);
        };
        show();
        if (!ready) {
            // The open items are counted off the window thread; their figure follows once walked.
            auto preparing = due.prepareCount();
            co_await std::move(preparing);
            if (!self)
                co_return;
            ready = due.countIfReady();
            // Should the prepared count still be missing, the items are counted directly.
            counts.due = ready ? *ready : due.getActiveNotificationsCount();
            show();
        }
        // Set before the update check, so record changes are counted again while that slower step
        // is under way.
        _loaded = true;
        auto check = checkUpdatesOnHomeEntry();
        co_await std::move(check);
    } catch (...) {
        if (self) {
            // After a failure the cards go back to 0, so they do not mix figures from before and
            // after it.
            _counts = {};
            for (StatCard *card : _cards)
                card->setNumber(0);
        }
    }
    // Also reached after a failure; left false, the flag would keep recordsChanged from arming a
    // recount.
    if (self)
        _loaded = true;
}

QCoro::Task<> HomePage::loadFeed()
{
    QPointer<HomePage> self(this);
    try {
        if (TutorialServiceInterface *tutorials = Neighbours::tutorials()) {
            // The first load initializes the service; later ones just fetch the published list
            // again.
            auto step = tutorials->initialized() ? tutorials->refreshPublishedTutorials() : tutorials->initialize();
            co_await std::move(step);
            if (self)
                rebuildFeed();
        }
    } catch (...) {
        // A failure is logged and goes no further: the figures are loaded separately and the feed
        // keeps what it showed.
        qCWarning(lcApp).noquote() << "home announcements: " + exceptionText(std::current_exception());
    }
}

void HomePage::runRefresh()
{
    // The disabled button does not stop F5, so the flag is what keeps two refreshes apart.
    // refresh() sets it before its first wait, so a second press right after the first already
    // sees it.
    if (_refreshing)
        return;
    startDetached(refresh(), QStringLiteral("home refresh"));
}

QCoro::Task<> HomePage::refresh()
{
    QPointer<HomePage> self(this);
    _refreshing = true;
    // Holds back recounts from record changes until loadStatistics() has its own figures.
    _loaded = false;
    _refreshButton->setEnabled(false);
    // Whatever fails, the next refresh must still be possible.
    try {
        auto load = loadStatistics();
        co_await std::move(load);
        if (self) {
            auto alerts = NotificationHelper::checkInSlices(self.data(), _alerts.get(), false);
            co_await std::move(alerts);
            if (!self)
                co_return;
            auto check = checkUpdatesOnHomeEntry();
            co_await std::move(check);
        }
    } catch (...) {
        qCWarning(lcApp).noquote() << "home refresh: " + exceptionText(std::current_exception());
    }
    // Success and failure both come through here, so the flag and the button are released either
    // way. If the page is gone there is nothing left to release.
    if (!self)
        co_return;
    _refreshing = false;
    _refreshButton->setEnabled(true);
}

// ---- announcements and news

void HomePage::showSnippet(const TutorialSummary &t)
{
    // The texts are put into labels straight away, so the sheet does not depend on t, which may be
    // an element of _announcements that the next tick replaces.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("tutorialSnippet"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 8, 20, 20);
    col->setSpacing(10);
    auto *title = new TextLabel(t.title, body);
    title->setObjectName(QStringLiteral("snippetTitle"));
    title->setWordWrap(true);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    title->setFont(f);
    auto *description = new TextLabel(t.description, body);
    description->setObjectName(QStringLiteral("snippetDescription"));
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The age is worked out once, when the sheet opens, and does not advance while it stays open.
    auto *by = new TextLabel(_tr("بواسطة", "By") + u' ' + t.authorName + QStringLiteral(" • ") +
                                 tutorialAge(t.createdAt, _clock.now()),
                             body);
    by->setObjectName(QStringLiteral("snippetByline"));
    col->addWidget(title);
    col->addWidget(description);
    col->addWidget(by);
    SheetOptions options;
    options.fitContent = true;
    SheetOverlay::open(this, body, options);
}

// Opens the editor, waits for it to close and then fetches both tutorial lists, whether or not
// something was saved. The feed is rebuilt at the end from the new lists.
QCoro::Task<> HomePage::openCreateAnnouncement()
{
    QPointer<HomePage> self(this);
    TutorialServiceInterface *tutorials = Neighbours::tutorials();
    if (!tutorials)
        co_return;
    // Stays empty when there is no auth service, no signed-in user or no matching announcement;
    // the editor is then opened without one to edit.
    std::optional<TutorialSummary> toEdit;
    const AuthService *auth = AuthService::instance();
    if (const auto user = auth ? auth->currentUser() : std::nullopt)
        toEdit = ownRecentAnnouncement(tutorials->publishedTutorials(), user->id, _clock.now());
    const QString category = pickAnnouncementCategory(tutorials->categories());
    auto editor = tutorials->openEditor(this, toEdit, category);
    co_await std::move(editor);
    if (!self)
        co_return;
    auto published = tutorials->refreshPublishedTutorials();
    co_await std::move(published);
    if (!self)
        co_return;
    auto mine = tutorials->refreshMyTutorials();
    co_await std::move(mine);
    if (self)
        rebuildFeed();
}

void HomePage::openLatestNews()
{
    const TutorialServiceInterface *tutorials = Neighbours::tutorials();
    // Without the service the category is picked from an empty list, and the tutorials section is
    // still opened.
    const QString category = pickNewsCategory(tutorials ? tutorials->categories() : QStringList{});
    if (_onOpenTutorialsCategory)
        _onOpenTutorialsCategory(category);
}

// ---- update notice

bool HomePage::isToastShown() const
{
    // Together with isStripShown() this splits a pending update between two places. After a check
    // the toast shows; once it times out or is closed _showUpdateToast is false and the strip
    // shows. The setters never leave _showUpdateToast and _updateToastDismissed both true, so the
    // two do not appear together.
    return _pendingUpdate.has_value() && _showUpdateToast;
}

bool HomePage::isStripShown() const
{
    return _pendingUpdate.has_value() && (_updateToastDismissed || !_showUpdateToast);
}

QCoro::Task<> HomePage::checkUpdatesOnHomeEntry()
{
    // A caller that arrives during a running check returns at once and does not wait for its
    // result.
    if (_isCheckingUpdate)
        co_return;
    QPointer<HomePage> self(this);
    _isCheckingUpdate = true;
    try {
        UpdateServiceInterface &updater = Neighbours::update();
        auto check = updater.scheduleUpdateCheck(QStringLiteral("auto"), true);
        co_await std::move(check);
        auto ready = updater.getReadyUpdateInfo();
        std::optional<QJsonObject> record = co_await std::move(ready);
        // An update that is ready takes precedence; the pending record is asked for only when
        // there is none.
        if (!record) {
            auto pending = updater.getPendingUpdateInfo();
            record = co_await std::move(pending);
        }
        if (!self)
            co_return;
        if (!record) {
            // With no record the two flags are reset as well, so the next update found starts from
            // a clean state.
            _pendingUpdate.reset();
            _showUpdateToast = false;
            _updateToastDismissed = false;
        } else {
            // A new check brings the toast back even if the user closed it earlier.
            _pendingUpdate = record;
            _updateToastDismissed = false;
            _showUpdateToast = true;
            // Without this the timer of an earlier check would end the new toast too soon: after
            // checks at 0 and 4 s the toast would go at 6 s instead of 10.
            if (_updateToastTimer >= 0)
                _clock.cancel(_updateToastTimer);
            _updateToastTimer = _clock.schedule(kToastMs, this, [this] {
                _updateToastTimer = -1;
                _showUpdateToast = false;
                showNoticeState();
            });
        }
        showNoticeState();
    } catch (...) {
        // Nothing new is shown; the next entry or refresh tries again.
        qCInfo(lcApp).noquote() << "home update check: " + exceptionText(std::current_exception());
    }
    // Reached after success and failure alike; otherwise one failed check would block the later
    // ones.
    if (self)
        _isCheckingUpdate = false;
}

// The update itself stays pending. Closing the toast just moves the notice to the strip, and
// cancelling the timer avoids a needless second update of the notice.
void HomePage::dismissUpdateToast()
{
    if (_updateToastTimer >= 0) {
        _clock.cancel(_updateToastTimer);
        _updateToastTimer = -1;
    }
    _showUpdateToast = false;
    _updateToastDismissed = true;
    showNoticeState();
}

// Brings toast and strip in line with the update state. Code that changes _pendingUpdate, the
// toast flags or _isInstallingUpdate has to call this afterwards, as nothing else carries the
// change to the widgets.
void HomePage::showNoticeState()
{
    if (!_pendingUpdate) {
        setToastVisible(false);
        _strip->hide();
        return;
    }
    const QString line = updateStatusLine(*_pendingUpdate);
    _toast->setStatus(line);
    // A running installation comes first, so the strip does not offer Install again while the
    // record still says ready.
    const auto action = _isInstallingUpdate              ? UpdateStrip::Action::InProgress
                        : updateIsReady(*_pendingUpdate) ? UpdateStrip::Action::Install
                                                         : UpdateStrip::Action::Open;
    _strip->setStatus(line, action);
    // The texts are set before this and placeNotice() comes after, because both heights depend on
    // the wording.
    setToastVisible(isToastShown());
    _strip->setVisible(isStripShown());
    placeNotice();
    _strip->raise();
}

void HomePage::setToastVisible(bool visible)
{
    const double target = visible ? 1.0 : 0.0;
    // Nothing to do if the toast is at the target or on its way there, so repeated calls do not
    // restart the motion. The end value alone would not tell, since an animation that is neither
    // running nor at its end still has to be started.
    if (_toastMotion->endValue() == target && (_toastMotion->isRunning() || _toastMotion->value() == target))
        return;
    if (visible) {
        // Shown before the motion starts, or the slide would be invisible. Hiding is the other way
        // round: placeNotice() does it once the value is down to 0.
        _toast->show();
        _toast->raise();
    }
    // Starting from the current value lets a half-finished motion turn round without a jump, for
    // example from 0.4 back to 1.
    _toastMotion->start(_toastMotion->value(), target);
}

void HomePage::placeNotice()
{
    const double v = _toastMotion ? _toastMotion->value() : 0.0;
    const int tw = std::max(0, width() - 32);
    const int th = _toast->hasHeightForWidth() ? _toast->heightForWidth(tw) : _toast->sizeHint().height();
    // Slides down from above the page. For a 100 px toast y is 16 - 140 = -124 at value 0,
    // entirely out of sight, -54 at 0.5 and 16 at 1.
    _toast->setGeometry(16, int(16 - (1.0 - v) * 1.4 * th), tw, th);
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(_toast->graphicsEffect()))
        fade->setOpacity(v);
    // The value is also 0 at the first step of appearing, so the flag is tested too; otherwise the
    // toast would be hidden again just as it starts to slide in.
    if (v <= 0.0 && !_showUpdateToast)
        _toast->hide();
    // The strip keeps 12 px from the left, right and bottom edges. The lower bound of 0 avoids a
    // negative width in a very narrow page.
    const int sw = std::max(0, width() - 24);
    const int sh = _strip->hasHeightForWidth() ? _strip->heightForWidth(sw) : _strip->sizeHint().height();
    _strip->setGeometry(12, height() - 12 - sh, sw, sh);
}

void HomePage::showUpdateDetails()
{
    if (!_pendingUpdate)
        return;
    const QJsonObject record = *_pendingUpdate;
    const bool ready = updateIsReady(record);
    QPointer<HomePage> self(this);
    // The button's callback is needed to build the body, and the body is needed to open the sheet,
    // so the callback gets a shared holder that is filled in last. The QPointer inside turns null
    // if the sheet is destroyed first.
    auto sheet = std::make_shared<QPointer<SheetOverlay>>();
    QWidget *body = buildUpdateDetails(
        updateVersion(record), updateNotes(record), ready, !_isInstallingUpdate, [self, sheet, ready] {
            if (*sheet)
                (*sheet)->close();
            if (!self)
                return;
            if (ready)
                startDetached(self->installPendingUpdate(), QStringLiteral("update install"));
            else if (self->_onNavigate)
                self->_onNavigate(6);
        });
    SheetOptions options;
    options.fitContent = true;
    *sheet = SheetOverlay::open(this, body, options);
}

// Installs the pending update and reports a failure to the user. Called from the strip and from
// the details sheet; without a pending update it opens section 6 instead.
QCoro::Task<> HomePage::installPendingUpdate()
{
    if (_isInstallingUpdate)
        co_return;
    if (!_pendingUpdate) {
        if (_onNavigate)
            _onNavigate(6);
        co_return;
    }
    QPointer<HomePage> self(this);
    _isInstallingUpdate = true;
    // Puts the strip into its in-progress state before the wait, with the flag above already set.
    showNoticeState();
    UpdateServiceInterface &updater = Neighbours::update();
    bool ok = false;
    try {
        auto install = updater.installPendingUpdate(*_pendingUpdate);
        ok = co_await std::move(install);
    } catch (const std::exception &) {
        // An exception counts as a failed installation and ends in one of the messages below.
        ok = false;
    }
    if (!self)
        co_return;
    if (ok) {
        auto clear = updater.clearPendingUpdate();
        co_await std::move(clear);
        if (!self)
            co_return;
        // The stored record has been cleared by the service; this clears the page's own copy, so
        // the notice disappears.
        _pendingUpdate.reset();
        _showUpdateToast = false;
        _updateToastDismissed = false;
    } else if (const QString refusal = updater.lastInstallRefusal(); !refusal.isEmpty()) {
        // A reason given by the update service is shown as it is; the general message below is for
        // failures without one.
        showSnackMessage(this, _tr("لم يُثبَّت التحديث: ", "The update was not installed: ") + refusal, true);
    } else {
        showSnackMessage(
            this, _tr("تعذر تثبيت التحديث، حاول من صفحة الإعدادات", "Failed to install update, try from settings"),
            true);
    }
    // On failure the update is still pending, so lowering the flag and showing the state again
    // gives the strip its earlier action back and the user can retry.
    _isInstallingUpdate = false;
    showNoticeState();
}

} // namespace orlumo
