/*
 * Builds the rows, cards and buttons of the settings screens and styles them for the dark or light
 * look. The builders return widgets without a parent, so the caller has to put them into a layout
 * or own them. Style sheets select a frame by its object name, so the name and the sheet must be
 * set together. The profile header is the one part that goes on working after it is returned: its
 * photo is fetched by a detached coroutine.
 */
#include "widgets/settings/settings_ui.h"

#include "services/app/remote_image_source.h"
#include "utils/async_steps.h"
#include "widgets/text_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Outside any namespace, as the resource's own function is.
static void initSettingsImages()
{
    // Needed when the images are linked from a static library, where the linker may otherwise drop
    // their registration.
    Q_INIT_RESOURCE(settings_images);
}

namespace orlumo {

void SettingsMenuTile::mouseReleaseEvent(QMouseEvent *event)
{
    // The button must be released inside the tile, so dragging off it before letting go cancels
    // the tap.
    if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        auto tap = onTap; // the action may rebuild the screen and this row with it
        tap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void SettingsMenuTile::keyPressEvent(QKeyEvent *event)
{
    if (onTap && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        // Copied for the same reason as in mouseReleaseEvent(): the call may delete this row and
        // the function stored in it.
        auto tap = onTap;
        tap();
        return;
    }
    QFrame::keyPressEvent(event);
}

namespace SettingsUi {

namespace {

const QColor kAccent(0x1E, 0x6F, 0xD9);
const QColor kNeon(0x00, 0xE6, 0xA8);
const QColor kRed(0xE5, 0x39, 0x35);

TextLabel *label(const QString &text, const QString &name, QWidget *parent)
{
    auto *l = new TextLabel(text, parent);
    l->setObjectName(name);
    // Long texts and translations wrap instead of widening the column.
    l->setWordWrap(true);
    return l;
}

QLabel *glyphLabel(const QString &glyph, const QColor &color, QWidget *parent)
{
    auto *icon = new QLabel(glyph, parent);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setStyleSheet(QStringLiteral("color:%1;font-size:18px;").arg(color.name()));
    // One width for all glyphs, so the titles of rows below each other line up.
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

} // namespace

// Mostly transparent: alpha 24 of 255 on dark, 20 on light. The group header paints its closed
// outline with the same colour.
QColor tileBorder(bool dark)
{
    return dark ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 20);
}

QString tileDecoration(bool dark, const QString &objectName)
{
    const QColor border = tileBorder(dark);
    // The #name selector matters: QLabel is a QFrame too, so a plain QFrame rule would give the
    // labels inside their own border and background. The first arg() fills %1 and %2 together, the
    // following ones %3 to %6 in order.
    return QStringLiteral("QFrame#%1{background:%2;border:1px solid rgba(%3,%4,%5,%6);border-radius:14px;}")
        .arg(objectName, dark ? QStringLiteral("#1E2430") : QStringLiteral("#FFFFFF"))
        .arg(border.red())
        .arg(border.green())
        .arg(border.blue())
        .arg(border.alpha());
}

QFrame *contentCard(QWidget *child, bool dark, int padding)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("contentCard"));
    card->setStyleSheet(tileDecoration(dark, card->objectName()));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(padding, padding, padding, padding);
    // The layout makes the card the child's parent; a null child leaves an empty card.
    if (child)
        layout->addWidget(child);
    return card;
}

QColor sectionLabelColor(bool dark)
{
    return dark ? QColor(0xA0, 0xA8, 0xB8) : QColor(0x6B, 0x72, 0x80);
}

QWidget *sectionHeader(const QString &glyph, const QColor &color, bool dark, const QString &title)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("sectionHeader"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(glyphLabel(glyph, color, row));
    auto *text = label(title, QStringLiteral("title"), row);
    text->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(sectionLabelColor(dark).name()));
    // The stretch gives the title all the width the glyph leaves.
    layout->addWidget(text, 1);
    return row;
}

SettingsMenuTile *menuTile(const QString &glyph, const QColor &color, bool dark, std::function<void()> onTap,
                           const QString &subtitle, const QString &title, const QString &badge, bool isDestructive)
{
    auto *tile = new SettingsMenuTile;
    tile->setObjectName(QStringLiteral("menuTile"));
    tile->setStyleSheet(tileDecoration(dark, tile->objectName()));
    tile->onTap = std::move(onTap);
    // Asks the tile's copy, as the parameter was moved from above. A tile without an action keeps
    // the plain cursor and is skipped by the Tab key.
    tile->setCursor(tile->onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    tile->setFocusPolicy(tile->onTap ? Qt::StrongFocus : Qt::NoFocus);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 10, 14, 10);
    // A destructive row shows red in place of the given colour, here and in its title.
    row->addWidget(glyphLabel(glyph, isDestructive ? kRed : color, tile));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    tile->title = label(title, QStringLiteral("title"), tile);
    // %1 takes a whole colour rule or nothing, so an ordinary title keeps the inherited colour.
    tile->title->setStyleSheet(QStringLiteral("font-weight:600;%1")
                                   .arg(isDestructive ? QStringLiteral("color:%1;").arg(kRed.name()) : QString()));
    tile->subtitle = label(subtitle, QStringLiteral("subtitle"), tile);
    tile->subtitle->setStyleSheet(QStringLiteral("color:%1;").arg(sectionLabelColor(dark).name()));
    texts->addWidget(tile->title);
    texts->addWidget(tile->subtitle);
    row->addLayout(texts, 1);
    if (!badge.isEmpty()) {
        tile->badge = label(badge, QStringLiteral("badge"), tile);
        // label() turns wrapping on; a badge has to stay on one line.
        tile->badge->setWordWrap(false);
        tile->badge->setStyleSheet(
            QStringLiteral("background:%1;color:#0B1220;border-radius:8px;padding:2px 8px;font-weight:700;")
                .arg(kNeon.name()));
        row->addWidget(tile->badge);
    }
    // Chosen once, while the tile has no parent and so follows the application's direction; a tile
    // built before a change of direction has to be rebuilt.
    auto *chevron =
        new QLabel(tile->layoutDirection() == Qt::RightToLeft ? QStringLiteral("‹") : QStringLiteral("›"), tile);
    chevron->setObjectName(QStringLiteral("chevron"));
    row->addWidget(chevron);
    return tile;
}

QFrame *switchTile(const QString &glyph, const QColor &color, bool dark, std::function<void(bool)> onChange,
                   const QString &subtitle, const QString &title, bool value)
{
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(glyphLabel(glyph, color, body));
    auto *texts = new QVBoxLayout;
    auto *t = label(title, QStringLiteral("title"), body);
    t->setStyleSheet(QStringLiteral("font-weight:600;"));
    auto *s = label(subtitle, QStringLiteral("subtitle"), body);
    s->setStyleSheet(QStringLiteral("color:%1;").arg(sectionLabelColor(dark).name()));
    texts->addWidget(t);
    texts->addWidget(s);
    row->addLayout(texts, 1);
    auto *toggle = new QCheckBox(body);
    toggle->setObjectName(QStringLiteral("switch"));
    toggle->setChecked(value);
    // Without a handler the switch only shows its value.
    toggle->setEnabled(bool(onChange));
    // clicked leaves out changes made by code, so a later setChecked() does not call onChange.
    if (onChange)
        QObject::connect(toggle, &QCheckBox::clicked, toggle, [onChange](bool checked) { onChange(checked); });
    row->addWidget(toggle);
    auto *card = contentCard(body, dark, 12);
    card->setObjectName(QStringLiteral("switchTile"));
    // contentCard() wrote its sheet for the name it gave; after the renaming that selector no
    // longer matches, so the sheet is made again.
    card->setStyleSheet(tileDecoration(dark, card->objectName()));
    return card;
}

QAbstractButton *switchOf(QWidget *tile)
{
    // Searches all descendants for the name given in switchTile(); null for a null tile or one
    // without a switch.
    return tile ? tile->findChild<QAbstractButton *>(QStringLiteral("switch")) : nullptr;
}

QPushButton *logoutButton(const QString &label, std::function<void()> onPress)
{
    auto *button = new QPushButton(label);
    button->setObjectName(QStringLiteral("logoutButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    // Both places of %1, border and text, get the accent colour.
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton#logoutButton{border:1.5px solid %1;color:%1;border-radius:12px;background:transparent;"
            "font-weight:600;}")
            .arg(kAccent.name()));
    // The check lets an empty function be passed: the button then does nothing when pressed.
    QObject::connect(button, &QPushButton::clicked, button, [onPress = std::move(onPress)] {
        if (onPress)
            onPress();
    });
    return button;
}

QWidget *overviewStat(const QString &labelText, const QString &value)
{
    auto *stat = new QWidget;
    stat->setObjectName(QStringLiteral("overviewStat"));
    auto *column = new QVBoxLayout(stat);
    column->setContentsMargins(0, 0, 0, 0);
    auto *v = label(value, QStringLiteral("value"), stat);
    // White text, so the stat needs a coloured surface behind it, such as the gradient of
    // overviewCardDecoration().
    v->setStyleSheet(QStringLiteral("color:white;font-size:22px;font-weight:800;"));
    v->setAlignment(Qt::AlignCenter);
    auto *l = label(labelText, QStringLiteral("label"), stat);
    l->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.85);"));
    l->setAlignment(Qt::AlignCenter);
    // With a line spacing of 16 px this allows 34 px, the last 2 being spare room.
    l->setMaximumHeight(l->fontMetrics().lineSpacing() * 2 + 2); // two lines at most
    column->addWidget(v);
    column->addWidget(l);
    return stat;
}

QString overviewCardDecoration(const QString &objectName)
{
    // The gradient's coordinates are fractions of the frame, from its top left corner to its
    // bottom right, so it fits any size. The frame must carry the given object name.
    return QStringLiteral("QFrame#%1{border-radius:18px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                          "stop:0 #1E6FD9,stop:1 #3D8BFD);}")
        .arg(objectName);
}

namespace {

// The profile banner: a diagonal gradient with the grid picture over it, scaled to cover and faint.
class ProfileBanner final : public QWidget {
public:
    explicit ProfileBanner(QWidget *parent) : QWidget(parent)
    {
        // The static runs the registration once for all banners, and it has to come before the
        // picture is read from its resource path.
        static const bool loaded = (initSettingsImages(), true);
        Q_UNUSED(loaded);
        _grid = QPixmap(QStringLiteral(":/assets/images/grid_bg.png"));
    }
    bool hasPicture() const { return !_grid.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRectF r = rect();
        // Equal to the border radius in tileDecoration(), so the banner's corners meet those of
        // the card.
        const qreal radius = 14;
        // Rounded at the top only, as the card below it.
        shape.moveTo(r.left(), r.bottom());
        shape.lineTo(r.left(), r.top() + radius);
        // The rectangle's corner serves as the control point, which bends the line from the left
        // edge into the top one.
        shape.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
        shape.lineTo(r.right() - radius, r.top());
        shape.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
        shape.lineTo(r.right(), r.bottom());
        shape.closeSubpath();
        // Everything painted after this, gradient and picture, is cut to the rounded shape.
        p.setClipPath(shape);
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        gradient.setColorAt(0, QColor(0x1E, 0x6F, 0xD9));
        gradient.setColorAt(1, QColor(0x00, 0xBF, 0xA6));
        p.fillRect(r, gradient);
        // Without the picture the gradient stands alone.
        if (!_grid.isNull()) {
            // Scaled once for each size: a smooth scale of the picture at every paint held the window.
            if (_cover.isNull() || _coverFor != size()) {
                // Fills both sides and lets one run over: a 100 x 100 picture on a 300 x 72 banner
                // becomes 300 x 300.
                _cover = _grid.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                _coverFor = size();
            }
            p.setOpacity(0.15);
            // Centres the oversized picture, here at y = (72 - 300) / 2 = -114; the clip hides the
            // rest.
            p.drawPixmap((width() - _cover.width()) / 2, (height() - _cover.height()) / 2, _cover);
        }
    }

private:
    QPixmap _grid;
    // The scaled picture, valid only for the size in _coverFor; a resize makes paintEvent() build
    // it anew from _grid.
    QPixmap _cover;
    QSize _coverFor;
};

// The photo replaces the glyph once it has arrived; an address that gives no picture leaves the glyph.
QCoro::Task<> loadPhoto(QPointer<QLabel> avatar, QUrl url)
{
    // Both parameters are taken by value, since the coroutine lives on after its caller has
    // returned.
    const QByteArray bytes = co_await RemoteImageSource::instance().fetch(url);
    QPixmap photo;
    // The label may have been deleted during the wait, so it is tested before anything touches it.
    // Failed fetches and undecodable bytes end here too, with the glyph still in place.
    if (!avatar || bytes.isEmpty() || !photo.loadFromData(bytes))
        co_return;
    // The ring is 3 px wide on each side: 64 - 6 = 58.
    const int side = avatar->width() - 6; // inside the ring
    // The shorter side is fitted and the longer runs over: 200 x 100 becomes 116 x 58 and is drawn
    // at x = (58 - 116) / 2 = -29, which keeps the middle.
    const QPixmap square = photo.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap round(side, side);
    // A new pixmap has undefined contents; the clear fill keeps the corners outside the circle
    // see-through.
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, side, side);
    painter.setClipPath(circle);
    painter.drawPixmap((side - square.width()) / 2, (side - square.height()) / 2, square);
    // Painting has to be finished before the pixmap is handed to the label.
    painter.end();
    avatar->setText(QString());
    avatar->setPixmap(round);
}

} // namespace

QFrame *profileHeader(const QString &email, bool dark, const QString &name, const QString &photoUrl)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("profileHeader"));
    card->setStyleSheet(tileDecoration(dark, card->objectName()));
    auto *column = new QVBoxLayout(card);
    // No margin at the top and sides, so the banner reaches the card's edges.
    column->setContentsMargins(0, 0, 0, 16);
    auto *banner = new ProfileBanner(card);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setProperty("hasPicture", banner->hasPicture());
    banner->setFixedHeight(72);
    column->addWidget(banner);
    // The ring shows the person glyph until the photo has arrived.
    auto *avatar = new QLabel(QStringLiteral("☺"), card);
    // The name tells whether an address was given, not whether the photo has arrived.
    avatar->setObjectName(photoUrl.isEmpty() ? QStringLiteral("personIcon") : QStringLiteral("photo"));
    avatar->setProperty("photoUrl", photoUrl);
    avatar->setFixedSize(64, 64);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("border:3px solid #00BFA6;border-radius:32px;font-size:28px;background:%1;")
                              .arg(dark ? QStringLiteral("#2A3140") : QStringLiteral("#EEF3FB")));
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    // An empty or unfetchable address starts no request, and the glyph stays for good.
    if (const QUrl url(photoUrl); !photoUrl.isEmpty() && isFetchableImageUrl(url))
        startDetached(loadPhoto(avatar, url), QStringLiteral("profile photo"));
    auto *n = label(name, QStringLiteral("name"), card);
    n->setAlignment(Qt::AlignCenter);
    n->setStyleSheet(QStringLiteral("font-weight:700;font-size:16px;"));
    column->addWidget(n);
    // Without an address the line is left out, so no empty gap remains under the name.
    if (!email.isEmpty()) {
        auto *e = label(email, QStringLiteral("email"), card);
        e->setAlignment(Qt::AlignCenter);
        e->setStyleSheet(QStringLiteral("color:%1;").arg(sectionLabelColor(dark).name()));
        column->addWidget(e);
    }
    return card;
}

} // namespace SettingsUi

} // namespace orlumo
