/*
 * Builds the signed-in page: a title bar, one section at a time in a host widget, and either a
 * side bar or a bottom bar to move between sections, depending on the page's width. The selected
 * index is the shared state: clicks, callbacks from the home section and back presses change it,
 * and rebuildSection() then replaces the section if its key changed and brings the title, bell and
 * both bars in line. The bars keep no selection of their own making; they show what the page hands
 * them in refresh(). The bell's figure comes from the notification helper, at once when it is
 * ready and otherwise through a coroutine that may outlive the page. The constructor has to create
 * all the parts before its first rebuildSection() and applyLayout(), because both reach into them.
 */
#include "screens/shell/dashboard_page.h"

#include "screens/shell/section_factory.h"
#include "services/app/language_service.h"
#include "services/app/neighbours.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "services/auth/auth_service.h"
#include "services/notifications/notification_helper_interface.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/clock_animation.h"
#include "utils/logging.h"
#include "utils/tech_background_painter.h"
#include "utils/text.h"
#include "widgets/accessibility.h"
#include "widgets/custom_title_bar.h"
#include "widgets/help_sheet.h"
#include "widgets/icons.h"
#include "widgets/nav_icons.h"
#include "widgets/shown_picture.h"
#include "widgets/simple_language_toggle.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/theme_switcher.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace orlumo {

namespace {

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// ---- title bar actions

// A small pill with a light bulb and "تلميح" / "Hint".
class HelpChip final : public QAbstractButton {
public:
    explicit HelpChip(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("helpChip"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The chip's width depends on its text, so a language change has to tell the layout as
        // well as repaint; without updateGeometry() the new word would be drawn in the old width.
        followLanguage(this, [this] {
            setText(isArabic() ? QStringLiteral("تلميح") : QStringLiteral("Hint"));
            setAccessibleName(_tr("تلميح: شرح هذا القسم", "Hint: help on this section"));
            updateGeometry();
            update();
        });
    }
    QSize sizeHint() const override
    {
        // Measures with the same 13 px bold font that paintEvent() draws with, so change both
        // together. The 18 is the icon, the 6 its gap to the text and the 24 padding: a text 40 px
        // wide asks for 88 x 30.
        QFont f = font();
        f.setPixelSize(13);
        f.setBold(true);
        return QSize(QFontMetrics(f).horizontalAdvance(text()) + 24 + 18 + 6, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the outline half a pixel inwards, so that the 1 px pen lies on whole pixels and is
        // not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // On the light look's green bar a darker pill, so its white words read at 4.5:1.
        QColor fill = theme.dark ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 96);
        if (underMouse() || hasFocus())
            fill = theme.dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 128);
        p.setPen(QPen(theme.dark ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 90), 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QColor fg = theme.dark ? AppTheme::amber : theme.titleBarText;
        // The painter's coordinates are not mirrored for right-to-left layouts, so the icon's
        // place is worked out for both directions: 8 px from the left edge, or 8 px from the right
        // one.
        QRectF iconBox(rtl ? width() - 8 - 18 : 8, (height() - 18) / 2.0, 18, 18);
        paintIcon(p, Icon::Tips, iconBox, fg);
        QFont f = font();
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(theme.titleBarText);
        // The text gets what is left after the 8 px margin, the icon, the gap and 4 px at the far
        // end. At 88 px wide and left to right it runs from 32 to 84, which is 52 px for a 40 px
        // text, and the text is centred in it.
        QRectF textBox = rtl ? QRectF(4, 0, width() - 8 - 18 - 4 - 6, height())
                             : QRectF(8 + 18 + 6, 0, width() - 8 - 18 - 4 - 6, height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignHCenter, text());
    }
};

// The outlined bell, with the number of open due items on a red badge.
class BellButton final : public QAbstractButton {
public:
    explicit BellButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("bellButton"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(40, 40);
        // The description holds a translated phrase around the count, so it is written again on a
        // language change even though the count is the same.
        followLanguage(this, [this] {
            setToolTip(_tr("مركز التنبيهات", "Notifications Center"));
            setAccessibleName(toolTip());
            describeCount();
        });
    }
    // A count of zero or less takes the badge away and empties the description.
    void setCount(int count)
    {
        _count = count;
        describeCount();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        paintTitleBarButtonHover(p, *this);
        paintIcon(p, NavIcon::Bell, QRectF(8, 8, 24, 24), theme.titleBarText);
        if (_count <= 0)
            return;
        const QString text = _count > 99 ? QStringLiteral("99+") : QString::number(_count);
        QFont f = font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        // The badge is at least as wide as it is high, so a single digit sits in a circle and
        // longer text stretches it into a pill. Text 5 px wide gives 13, raised to 16; text 18 px
        // wide gives 26.
        const qreal w = std::max<qreal>(16, QFontMetrics(f).horizontalAdvance(text) + 8);
        // Anchored at its right end, so a longer number grows to the left over the bell and does
        // not leave the 40 px button. A 16 px badge covers x from 23 to 39.
        const QRectF badge(width() - w - 1, 2, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::errorRed);
        p.drawRoundedRect(badge, 8, 8);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }

private:
    void describeCount()
    {
        setAccessibleDescription(_count > 0 ? _tr(QStringLiteral("تنبيهات مفتوحة: %1").arg(_count),
                                                  QStringLiteral("Open alerts: %1").arg(_count))
                                            : QString());
    }

    int _count = 0;
};

// How a screen reader tells the section on screen from the others.
QString selectedText(bool selected)
{
    return selected ? _tr("القسم الحالي", "Current section") : QString();
}

// ---- side bar parts

struct NavEntry {
    // One entry of a navigation bar. Both labels are kept and the choice between them is made when
    // the text is set, so the entry itself does not change with the language.
    const char *name; // objectName suffix
    NavIcon icon;
    int index;
    const char *labelAr;
    const char *labelEn;
};

// The index, not the position in the table, is what goes to setSelectedIndex(): Settings is in
// position 5 but opens section 6. Index 5 has no entry here; the page gives it to the tutorials,
// opened through openTutorialsCategory().
const NavEntry kSidebarEntries[] = {
    {"Home", NavIcon::Dashboard, 0, "الرئيسية", "Home"},
    {"Companies", NavIcon::Business, 1, "المؤسسات", "Institutions"},
    {"Tasks", NavIcon::Assignment, 2, "المهام", "Tasks"},
    {"Accounts", NavIcon::Wallet, 3, "الحسابات", "Accounts"},
    {"Notifications", NavIcon::Bell, 4, "الإشعارات", "Notifications"},
    {"Settings", NavIcon::Settings, 6, "الإعدادات", "Settings"},
};

// Section 4 is left out because the title bar's bell leads to it. While section 4 or 5 is on
// screen no button here is marked as selected.
const NavEntry kBottomEntries[] = {
    {"Home", NavIcon::Dashboard, 0, "الرئيسية", "Home"},
    {"Companies", NavIcon::Business, 1, "المؤسسات", "Institutions"},
    {"Tasks", NavIcon::Assignment, 2, "المهام", "Tasks"},
    {"Accounts", NavIcon::Wallet, 3, "الحسابات", "Accounts"},
    {"Settings", NavIcon::Settings, 6, "الإعدادات", "Settings"},
};

// A click does not mark the row as selected. It goes to the page, whose refresh of the side bar
// then calls setSelected() on the rows, so the marking follows the page's index.
class SidebarItem final : public QAbstractButton {
public:
    SidebarItem(const NavEntry &entry, QWidget *parent) : QAbstractButton(parent), _entry(entry)
    {
        setObjectName(QStringLiteral("sidebar") + QString::fromLatin1(entry.name));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(48);
        followLanguage(this, [this] {
            setText(_tr(_entry.labelAr, _entry.labelEn));
            setAccessibleName(text());
            setAccessibleDescription(selectedText(_selected));
            update();
        });
    }
    int index() const { return _entry.index; }
    void setSelected(bool selected)
    {
        _selected = selected;
        setAccessibleDescription(selectedText(selected));
        update();
    }
    bool isSelected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(rect()).adjusted(8, 3, -8, -3);
        if (_selected || underMouse() || hasFocus()) {
            QColor fill = theme.primary;
            // Being selected outweighs hover and focus: the fill stays at 12 % under the mouse,
            // and the 6 % tint is for the other rows.
            fill.setAlphaF(_selected ? 0.12 : 0.06);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(row, 10, 10);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QColor fg = _selected ? theme.primary : theme.secondaryText;
        // The row is inset by 8 px, so left to right the icon starts at x = 20 and ends at 42, and
        // the text starts at 54. Right to left mirrors this from the row's right edge.
        const qreal iconX = rtl ? row.right() - 12 - 22 : row.left() + 12;
        paintIcon(p, _entry.icon, QRectF(iconX, row.center().y() - 11, 22, 22), fg);
        QFont f = font();
        f.setPixelSize(15);
        f.setBold(_selected);
        p.setFont(f);
        p.setPen(_selected ? theme.text : theme.secondaryText);
        // The 16 px at the end keep the text clear of the accent bar, which takes the space from 6
        // to 2 px before the row's end. All the numbers are counted from the row, not from the
        // widget.
        const QRectF textBox =
            rtl ? QRectF(row.left() + 16, row.top(), row.width() - 12 - 22 - 12 - 16, row.height())
                : QRectF(row.left() + 12 + 22 + 12, row.top(), row.width() - 12 - 22 - 12 - 16, row.height());
        p.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text());
        if (_selected) {
            // The short accent bar at the row's end.
            const qreal barX = rtl ? row.left() + 2 : row.right() - 6;
            p.setPen(Qt::NoPen);
            p.setBrush(theme.primary);
            p.drawRoundedRect(QRectF(barX, row.center().y() - 12, 4, 24), 2, 2);
        }
    }

private:
    NavEntry _entry;
    bool _selected = false;
};

// Shows the user's photo cut to a circle, or a person icon on a tinted disc while there is none.
class Avatar final : public QWidget {
public:
    explicit Avatar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebarAvatar"));
        setFixedSize(72, 72);
    }
    // A null pixmap is allowed and brings the person icon back; refreshUser() relies on that when
    // the address changes.
    void setPhoto(const QPixmap &photo)
    {
        _photo = photo;
        update();
    }
    bool hasPhoto() const { return !_photo.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPainterPath circle;
        circle.addEllipse(box);
        if (!_photo.isNull()) {
            p.setClipPath(circle);
            p.drawPixmap(box.toRect(), _photo);
            // Clipping ends before the ring is drawn: the ring's 2 px pen straddles the circle's
            // edge, and its outer half would be cut away.
            p.setClipping(false);
        } else {
            QColor fill = theme.primary;
            fill.setAlphaF(0.15);
            p.fillPath(circle, fill);
            paintIcon(p, NavIcon::Person, box.adjusted(16, 16, -16, -16), theme.primary);
        }
        p.setPen(QPen(theme.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
    }

private:
    QPixmap _photo;
};

// ---- bottom bar parts

class NavButton final : public QAbstractButton {
public:
    // Keeps two states: _selected is the decision and changes at once, while _selectedness moves
    // between 0 and 1 with the animation and drives the halo, the colour and the icon's size.
    NavButton(const NavEntry &entry, QWidget *parent)
        : QAbstractButton(parent), _entry(entry), _anim(new ClockAnimation(AppContext::current().clock(), this))
    {
        setObjectName(QStringLiteral("nav") + QString::fromLatin1(entry.name));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(44, 52);
        _anim->setDuration(300);
        _anim->setEasingCurve(QEasingCurve::InOutCubic);
        QObject::connect(_anim, &ClockAnimation::valueChanged, this, [this](double v) {
            _selectedness = v;
            syncIconSize();
        });
        followLanguage(this, [this] {
            setToolTip(_tr(_entry.labelAr, _entry.labelEn));
            // Named by its section whether chosen or not; being chosen is its description.
            setAccessibleName(toolTip());
            setAccessibleDescription(selectedText(_selected));
        });
    }
    int index() const { return _entry.index; }
    // Animates from the present _selectedness rather than from the opposite end, so a choice
    // reversed half way turns round without a jump.
    void setSelected(bool selected, bool animate)
    {
        // An unchanged choice is skipped only when nothing is moving. During an animation the call
        // has to go on, because a call without animation must bring the button to its final look
        // at once.
        if (selected == _selected && !_anim->isRunning())
            return;
        _selected = selected;
        setAccessibleDescription(selectedText(selected));
        if (animate)
            _anim->start(_selectedness, selected ? 1.0 : 0.0);
        else {
            // Stopped before the value is set, since a later tick of a running animation would
            // overwrite it.
            _anim->stop();
            _selectedness = selected ? 1.0 : 0.0;
            syncIconSize();
        }
    }
    bool isSelected() const { return _selected; }
    void setBaseIconSize(int size)
    {
        _baseSize = size;
        syncIconSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        if (_selectedness > 0) {
            QColor faint = theme.primary;
            faint.setAlphaF(0.14 * _selectedness);
            p.setPen(Qt::NoPen);
            p.setBrush(faint);
            // The halo reaches 10 px beyond the icon and grows with it. A selected icon with base
            // size 24 is 28 px wide, which gives a radius of 24.
            const qreal r = currentIconSize() / 2 + 10;
            p.drawEllipse(c, r, r);
        }
        const QColor fg = mix(theme.secondaryText, theme.primary, _selectedness);
        const qreal s = currentIconSize();
        paintIcon(p, _entry.icon, QRectF(c.x() - s / 2, c.y() - s / 2, s, s), fg);
    }

private:
    // The icon's size now: the base size, 4 more when selected; iconSize() reports it.
    qreal currentIconSize() const { return _baseSize + 4 * _selectedness; }
    // The reported size is rounded while painting uses the exact one: base 24 at _selectedness 0.6
    // reports 26 and is drawn at 26.4. The separate update() is needed because the colour and halo
    // change also when the rounded size stays the same.
    void syncIconSize()
    {
        const int s = qRound(currentIconSize());
        setIconSize(QSize(s, s));
        update();
    }

    // A copy of the table's entry; its label pointers refer to string literals and stay valid for
    // the whole run.
    NavEntry _entry;
    ClockAnimation *_anim;
    bool _selected = false;
    double _selectedness = 0;
    int _baseSize = 24;
};

} // namespace

// ---------------------------------------------------------------- section host

// Holds the shown section. A new one fades in and slides in from 5 % of its width to the right
// while a picture of the old one fades out; the old section itself is gone at once.
class DashboardSectionHost final : public QWidget {
public:
    explicit DashboardSectionHost(QWidget *parent)
        : QWidget(parent), _anim(new ClockAnimation(AppContext::current().clock(), this))
    {
        setObjectName(QStringLiteral("sectionHost"));
        _anim->setDuration(DashboardPage::switchMs);
        // The animation itself runs evenly from 0 to 1, because the incoming section and the
        // outgoing picture each put a different curve on the same value.
        _anim->setEasingCurve(QEasingCurve::Linear);
        connect(_anim, &ClockAnimation::valueChanged, this, [this](double t) { step(t); });
        connect(_anim, &ClockAnimation::finished, this, [this] { settle(); });
    }

    QWidget *section() const { return _section; }

    // Takes over the section, which must not be null, and gives up the one before it. A call in
    // the middle of a switch is allowed: the running animation and its picture are dropped and the
    // new switch starts from the section now held.
    void setSection(QWidget *section, bool animate)
    {
        _anim->stop();
        _old = QPixmap();
        if (_section) {
            // The picture has to be taken before the old section is hidden. A section that is not
            // on screen has nothing to fade out, so none is taken.
            if (animate && _section->isVisible())
                _old = shownPicture(_section);
            _section->hide();
            // Deleted later and not at once, because the switch may come from a click inside this
            // very section, whose code is still running further up the call stack.
            _section->deleteLater();
        }
        _section = section;
        section->setParent(this);
        section->setGeometry(rect());
        // Changing a widget's parent hides it, so it has to be shown again explicitly.
        section->show();
        if (animate && isVisible()) {
            _effect = new QGraphicsOpacityEffect(section);
            // Starts fully transparent, so the new section does not flash up before the
            // animation's first step.
            _effect->setOpacity(0);
            section->setGraphicsEffect(_effect);
            _anim->start(0, 1);
        } else {
            // Without an animation the same end state is set directly, which also clears an effect
            // pointer or offset left by an interrupted switch.
            settle();
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Keeps the present slide offset, so resizing during a switch does not make the section
        // jump to its final place.
        if (_section)
            _section->setGeometry(rect().translated(_offset, 0));
    }
    void paintEvent(QPaintEvent *) override
    {
        if (_old.isNull())
            return;
        QPainter p(this);
        // The host paints beneath its child, so the old picture lies under the incoming section.
        // The InCubic curve lets it fade slowly at first: at t = 0.5 it still has an opacity of
        // 0.875.
        const double t = _anim->value();
        p.setOpacity(1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
        p.drawPixmap(0, 0, _old);
    }

private:
    void step(double t)
    {
        if (!_section)
            return;
        const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        if (_effect)
            _effect->setOpacity(eased);
        // The slide starts 5 % of the width to the right and ends at 0. With a width of 1000 it
        // begins at 50; at t = 0.5 the eased value is 0.875, which leaves 6 px.
        _offset = int((1.0 - eased) * 0.05 * width());
        _section->setGeometry(rect().translated(_offset, 0));
        update();
    }
    // The end state of a switch, with or without animation: section in place, no picture, no
    // effect. It may run when there is no section.
    void settle()
    {
        _offset = 0;
        _old = QPixmap();
        if (_section) {
            // Taking the effect off the widget deletes it, so _effect is cleared below and step()
            // can't touch a destroyed object.
            _section->setGraphicsEffect(nullptr);
            _section->setGeometry(rect());
        }
        _effect = nullptr;
        update();
    }

    ClockAnimation *_anim;
    // A guarded pointer: it turns null if the section is destroyed elsewhere, which is why the
    // methods here test it before use.
    QPointer<QWidget> _section;
    QGraphicsOpacityEffect *_effect = nullptr;
    QPixmap _old;
    int _offset = 0;
};

// ---------------------------------------------------------------- side bar

class DashboardSidebar final : public QWidget {
public:
    // The page is needed as the receiver of the clicks; the page later moves this widget into its
    // body.
    DashboardSidebar(DashboardPage *page) : QWidget(page)
    {
        setObjectName(QStringLiteral("dashboardSidebar"));
        setFixedWidth(DashboardPage::sidebarWidth);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 20, 0, 12);
        col->setSpacing(8);
        _avatar = new Avatar(this);
        col->addWidget(_avatar, 0, Qt::AlignHCenter);
        _name = new TextLabel(this);
        _name->setObjectName(QStringLiteral("sidebarUserName"));
        _name->setAlignment(Qt::AlignCenter);
        QFont f = _name->font();
        f.setPixelSize(16);
        f.setBold(true);
        _name->setFont(f);
        _name->setContentsMargins(16, 0, 16, 0);
        col->addWidget(_name);
        col->addSpacing(8);

        // The entries scroll on their own, so in a low window the last ones can still be reached
        // while the avatar and name stay in view.
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("sidebarEntries"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAccessibleText(scroll, "أقسام التطبيق", "Sections");
        // The side bar's own fill shows through the list.
        scroll->setStyleSheet(QStringLiteral("#sidebarEntries, #sidebarEntries > QWidget, #sidebarList"
                                             " { background: transparent; }"));
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("sidebarList"));
        auto *entries = new QVBoxLayout(list);
        entries->setContentsMargins(0, 0, 0, 0);
        entries->setSpacing(2);
        for (const NavEntry &entry : kSidebarEntries) {
            // The divider goes in front of Settings, recognised by its index 6, so it moves along
            // if the table's order changes.
            if (entry.index == 6) {
                auto *divider = new QFrame(list);
                divider->setObjectName(QStringLiteral("sidebarDivider"));
                divider->setFrameShape(QFrame::HLine);
                divider->setFixedHeight(1);
                divider->setStyleSheet(QStringLiteral("background: rgba(128,128,128,60); border: none;"));
                entries->addSpacing(6);
                entries->addWidget(divider);
                entries->addSpacing(6);
            }
            auto *item = new SidebarItem(entry, list);
            connect(item, &QAbstractButton::clicked, page,
                    [page, index = entry.index] { page->setSelectedIndex(index); });
            entries->addWidget(item);
            _items.append(item);
        }
        entries->addStretch(1);
        scroll->setWidget(list);
        col->addWidget(scroll, 1);

        // Without an auth service the bar still works and shows the fallback name and the person
        // icon.
        if (AuthService *auth = AuthService::instance())
            connect(auth, &AuthService::authStateChanged, this, [this] { refreshUser(); });
        followLanguage(this, [this] { refreshUser(); });
    }

    // Applies the visibility flags and the selection together. Sections 1, 2 and 3 can be hidden;
    // the others stay, and without a notifier all are shown. Hiding an entry does not leave its
    // section if that is the one on screen.
    void refresh(int selectedIndex)
    {
        SectionsVisibilityNotifier *flags = SectionsVisibilityNotifier::instance();
        for (SidebarItem *item : _items) {
            bool shown = true;
            if (flags) {
                if (item->index() == 1)
                    shown = flags->showCompanies();
                else if (item->index() == 2)
                    shown = flags->showTasks();
                else if (item->index() == 3)
                    shown = flags->showAccounts();
            }
            item->setVisible(shown);
            item->setSelected(item->index() == selectedIndex);
        }
    }

    // Runs on sign-in changes and on language changes, since the fallback name is translated. A
    // name of nothing but spaces counts as missing.
    void refreshUser()
    {
        std::optional<User> user;
        if (AuthService *auth = AuthService::instance())
            user = auth->currentUser();
        const QString name = user && !user->name.trimmed().isEmpty() ? user->name : _tr("الملف الشخصي", "Profile");
        // The full name is kept apart because the label holds a shortened one; resizeEvent() has
        // to shorten from the full text, or a wider bar could not bring the lost letters back.
        _fullName = name;
        // The 32 is the label's left and right margin of 16 px each, set in the constructor;
        // change them together.
        _name->setText(_name->fontMetrics().elidedText(name, Qt::ElideRight, width() - 32));
        setPlainToolTip(_name, name);
        const QString photo = user ? user->photoUrl.value_or(QString()).trimmed() : QString();
        // Language changes come through here too, so an unchanged address must not start another
        // download or make the photo flicker.
        if (photo == _photoUrl)
            return;
        _photoUrl = photo;
        // The old photo goes before the new one has arrived, so one user's picture is not shown
        // beside another's name while the download runs. It also stays away if the new address is
        // empty or is not a web address.
        _avatar->setPhoto({});
        if (photo.startsWith(QLatin1String("https://")) || photo.startsWith(QLatin1String("http://")))
            loadPhoto(photo);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        _name->setText(_name->fontMetrics().elidedText(_fullName, Qt::ElideRight, width() - 32));
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        QColor fill = theme.surface;
        if (theme.dark)
            fill.setAlphaF(0.85);
        p.fillRect(rect(), fill);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        p.setPen(QPen(theme.border, 1));
        // The line is on the side facing the section: the right edge left to right, the left edge
        // when the mirrored layout puts the bar on the right. The half pixel keeps the 1 px line
        // sharp.
        const qreal edge = rtl ? 0.5 : width() - 0.5;
        p.drawLine(QPointF(edge, 0), QPointF(edge, height()));
    }

private:
    // Downloads the photo without blocking and hands it to the avatar if it is still wanted.
    // Failed requests and data that is no readable picture leave the person icon in place.
    void loadPhoto(const QString &url)
    {
        if (!_network)
            _network = new QNetworkAccessManager(this);
        // The extra parentheses matter: without them C++ reads the line as the declaration of a
        // function.
        QNetworkRequest request((QUrl(url)));
        // A photo server that goes quiet must not keep the request open for ever.
        request.setTransferTimeout(30'000);
        QNetworkReply *reply = _network->get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
            // Comes before the checks, so the reply is released on each path out of the handler.
            reply->deleteLater();
            // The user may have changed while the photo was loading. A reply whose address is no
            // longer the current one is dropped, so a slow download can't replace a newer photo.
            if (reply->error() != QNetworkReply::NoError || url != _photoUrl)
                return;
            QPixmap photo;
            if (photo.loadFromData(reply->readAll()))
                _avatar->setPhoto(photo);
        });
    }

    Avatar *_avatar;
    QLabel *_name;
    QString _fullName;
    QString _photoUrl;
    QList<SidebarItem *> _items;
    QNetworkAccessManager *_network = nullptr;
};

// ---------------------------------------------------------------- bottom bar

class DashboardBottomBar final : public QWidget {
public:
    explicit DashboardBottomBar(DashboardPage *page) : QWidget(page)
    {
        setObjectName(QStringLiteral("dashboardBottomBar"));
        setFixedHeight(DashboardPage::bottomBarHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(0);
        for (const NavEntry &entry : kBottomEntries) {
            auto *button = new NavButton(entry, this);
            connect(button, &QAbstractButton::clicked, page, [page, index = entry.index] {
                page->setSelectedIndex(index);
                // The buttons carry icons without text, so a tap on a small page also shows the
                // section's name. This happens even when the tapped section is already open.
                if (page->width() < DashboardPage::wideBreakpoint)
                    page->showSectionName(sectionName(index));
            });
            row->addWidget(button, 1);
            _buttons.append(button);
        }
    }

    // Icons are 24 px from a page width of 400 on and 20 px below it: 399 gives 20. A hidden bar
    // is never animated, so it has its final look when it appears.
    void refresh(int selectedIndex, int pageWidth, bool animate)
    {
        for (NavButton *b : _buttons) {
            b->setBaseIconSize(pageWidth >= 400 ? 24 : 20);
            b->setSelected(b->index() == selectedIndex, animate && isVisible());
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, theme.dark ? 90 : 28));
        // The shadow is drawn first and 2 px lower. The bar drawn over it ends 2 px short of the
        // box, and that gap is where the shadow shows.
        p.drawRoundedRect(box.translated(0, 2), 24, 24);
        QColor fill = theme.dark ? QColor(0x14, 0x1B, 0x2D, 240) : theme.surface;
        p.setBrush(fill);
        p.setPen(QPen(theme.border, 1));
        p.drawRoundedRect(box.adjusted(0, 0, 0, -2), 24, 24);
    }

private:
    QList<NavButton *> _buttons;
};

// ---------------------------------------------------------------- the body

namespace {

// The area under the title bar; the dark look lays its faint grid over it.
class DashboardBody final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // In the light look nothing is painted here, and the page's own background shows through.
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        if (!theme.dark)
            return;
        QPainter p(this);
        TechBackgroundPainter(AppTheme::darkTheme().primary, 0.03).paint(p, size());
    }
};

} // namespace

// ---------------------------------------------------------------- the page

DashboardPage::DashboardPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardPage"));
    setAutoFillBackground(true);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    QList<QWidget *> actions;
    auto *help = new HelpChip;
    // The index is read at the moment of the click, so the help fits the section then on screen.
    connect(help, &QAbstractButton::clicked, this, [this] { HelpSheet::show(this, sectionHelpKey(_selectedIndex)); });
    actions.append(help);
    auto *bell = new BellButton;
    connect(bell, &QAbstractButton::clicked, this, [this] { setSelectedIndex(4); });
    // Kept under a base type because BellButton is local to these sources; refreshBell() and its
    // coroutine cast it back, so nothing but a BellButton may be stored here.
    _bell = bell;
    actions.append(bell);
    if (LanguageService *language = LanguageService::instance())
        actions.append(new SimpleLanguageToggle(*language));
    if (ThemeProvider *theme = ThemeProvider::instance())
        actions.append(new ThemeSwitcher(*theme, 22));
    // The title bar's callback leads to the home section. Title and back button start out for
    // section 0, and rebuildSection() keeps them current afterwards.
    _titleBar = new CustomTitleBar(
        sectionTitle(0), false, actions, [this] { setSelectedIndex(0); }, this);
    col->addWidget(_titleBar);

    _body = new DashboardBody(this);
    _body->setObjectName(QStringLiteral("dashboardBody"));
    // The title and the bottom bar stay on a short screen: the body gives way, and its pages scroll.
    _body->setMinimumHeight(1);
    auto *row = new QHBoxLayout(_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _sidebar = new DashboardSidebar(this);
    // The bar was created with the page as parent because its constructor connects the clicks to
    // the page; it is laid out in the body. The bottom bar below is handled the same way.
    _sidebar->setParent(_body);
    row->addWidget(_sidebar);
    _host = new DashboardSectionHost(_body);
    row->addWidget(_host, 1);
    col->addWidget(_body, 1);

    _bottomArea = new QWidget(this);
    _bottomArea->setObjectName(QStringLiteral("bottomBarArea"));
    auto *bottomRow = new QHBoxLayout(_bottomArea);
    bottomRow->setContentsMargins(12, 6, 12, 12);
    _bottomBar = new DashboardBottomBar(this);
    _bottomBar->setParent(_bottomArea);
    bottomRow->addWidget(_bottomBar);
    col->addWidget(_bottomArea);

    // A child of the body outside its layout, so it floats over the section and takes no room;
    // placeToast() positions it by hand.
    _toast = new TextLabel(_body);
    _toast->setObjectName(QStringLiteral("sectionToast"));
    _toast->setAlignment(Qt::AlignCenter);
    QFont tf = _toast->font();
    tf.setBold(true);
    tf.setPixelSize(15);
    _toast->setFont(tf);
    _toast->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,178); border-radius: 18px;"
                                         " padding: 8px 20px; }"));
    _toast->hide();

    if (SectionsVisibilityNotifier *flags = SectionsVisibilityNotifier::instance())
        connect(flags, &SectionsVisibilityNotifier::changed, this, [this] { _sidebar->refresh(_selectedIndex); });
    if (ThemeProvider *theme = ThemeProvider::instance())
        connect(theme, &ThemeProvider::changed, this, [this] { update(); });

    // Back attempts: the system's back key and the mouse's back button.
    for (const QKeySequence &keys : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Back)}) {
        // A platform may define no standard back key, which gives an empty sequence and nothing to
        // bind.
        if (keys.isEmpty())
            continue;
        auto *shortcut = new QShortcut(keys, this);
        // Limits the shortcut to times when the focus is in this page or one of its children, so
        // keys meant for another window do not count as back attempts.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { backAttempt(); });
    }

    followLanguage(this, [this] { refreshTexts(); });
    rebuildSection();
    // Comes last because it chooses between the two bars and refreshes the bottom one, using the
    // page's width and the selected index.
    applyLayout();
}

DashboardPage::~DashboardPage() = default;

// The section belongs to the host and is deleted after the next switch, so callers should not hold
// on to the pointer.
QWidget *DashboardPage::currentSection() const
{
    return _host->section();
}

QWidget *DashboardPage::sidebar() const
{
    return _sidebar;
}

QWidget *DashboardPage::bottomBar() const
{
    return _bottomBar;
}

// Choosing the section already shown does nothing and sends no signal. Otherwise the signal goes
// out after the switch, so a listener calling currentSection() gets the new one.
void DashboardPage::setSelectedIndex(int index)
{
    if (index == _selectedIndex)
        return;
    _selectedIndex = index;
    rebuildSection();
    emit selectedIndexChanged(index);
}

// Does not go through setSelectedIndex(), which would ignore the call when the tutorials are
// already open. The counter goes into the section key along with the category, and the signal is
// sent even if the index was 5 before.
void DashboardPage::openTutorialsCategory(const QString &category)
{
    _tutorialsCategory = category;
    ++_tutorialsOpenCount;
    _selectedIndex = 5;
    rebuildSection();
    emit selectedIndexChanged(5);
}

// Brings the whole page in line with the selected index. The section is made anew only when there
// is none or its key differs, so repeated calls keep its state; the title, bell and bars are
// refreshed in any case.
void DashboardPage::rebuildSection()
{
    const QString key = sectionKey(_selectedIndex, _tutorialsOpenCount, _tutorialsCategory);
    if (!_host->section() || key != _sectionKey) {
        SectionArgs args;
        args.index = _selectedIndex;
        args.key = key;
        if (_selectedIndex == 5)
            args.initialCategory = _tutorialsCategory;
        if (_selectedIndex == 0) {
            // The callbacks are handed to the section and may be called after the page has gone;
            // the guarded pointer turns such a call into nothing.
            QPointer<DashboardPage> self(this);
            args.onNavigate = [self](int index) {
                if (self)
                    self->setSelectedIndex(index);
            };
            args.onOpenTutorialsCategory = [self](const QString &category) {
                if (self)
                    self->openTutorialsCategory(category);
            };
        }
        // Asked before the host gets the new section: the first section, or one set while the page
        // is hidden, is put up at once.
        const bool animate = _host->section() != nullptr && isVisible();
        _sectionKey = key;
        _host->setSection(SectionFactory::create(args), animate);
    }
    _titleBar->setTitle(sectionTitle(_selectedIndex));
    _titleBar->setShowBack(_selectedIndex != 0);
    // In section 4 the bell would lead to where the user already is.
    _bell->setVisible(_selectedIndex != 4);
    refreshBell();
    _sidebar->refresh(_selectedIndex);
    _bottomBar->refresh(_selectedIndex, width(), true);
}

void DashboardPage::refreshTexts()
{
    _titleBar->setTitle(sectionTitle(_selectedIndex));
}

// Shows the count at once when the helper has it, and otherwise starts one wait for it. Safe to
// call often, as rebuildSection() and showEvent() do.
void DashboardPage::refreshBell()
{
    if (const std::optional<int> ready = Neighbours::notificationHelper().countIfReady()) {
        _activeCount = *ready;
        static_cast<BellButton *>(_bell)->setCount(_activeCount);
        return;
    }
    // The count needs a walk over every record first; it runs off the window thread and the bell keeps
    // its figure until then.
    if (_bellWaiting)
        return;
    _bellWaiting = true;
    startDetached(refreshBellWhenCounted(), QStringLiteral("bell count"));
}

// Waits for the helper to prepare the count, then updates the bell. If preparing fails, this is
// logged and the bell keeps its figure unless a count is ready all the same.
QCoro::Task<> DashboardPage::refreshBellWhenCounted()
{
    QPointer<DashboardPage> self(this);
    try {
        auto preparing = Neighbours::notificationHelper().prepareCount();
        co_await std::move(preparing);
    } catch (...) {
        qCWarning(lcApp).noquote() << "counting the open items failed: " + exceptionText(std::current_exception());
    }
    // The page may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    // Reached after a failure too, since the exception ends in the catch block above; otherwise
    // the flag would stay set and no later refresh could start a wait.
    _bellWaiting = false;
    if (const std::optional<int> ready = Neighbours::notificationHelper().countIfReady()) {
        _activeCount = *ready;
        static_cast<BellButton *>(_bell)->setCount(_activeCount);
    }
}

// Shows one of the two bars according to the width. It runs on each resize, so the bottom bar is
// set without animation, which also ends one still running. The section name belongs to the narrow
// layout and is dropped when the page grows out of it.
void DashboardPage::applyLayout()
{
    const bool narrow = isNarrow();
    _sidebar->setVisible(!narrow);
    _bottomArea->setVisible(narrow);
    _bottomBar->refresh(_selectedIndex, width(), false);
    if (!narrow && _sectionToast) {
        _sectionToast.reset();
        _toast->hide();
    }
    placeToast();
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back from a page on top (an editor, the due-date centre): its changes may have opened or
    // closed due items.
    refreshBell();
}

void DashboardPage::showSectionName(const QString &name)
{
    _sectionToast = name;
    _toast->setText(name);
    _toast->adjustSize();
    _toast->setVisible(isNarrow());
    placeToast();
    // Each name starts its own timer; the earliest one clears whatever is shown.
    AppContext::current().clock().schedule(toastMs, this, [this] {
        _sectionToast.reset();
        _toast->hide();
    });
}

// Centres the name 100 px above the body's lower edge. In a body of 400 x 600 a name of 120 x 40
// goes to x = 140, y = 460. A hidden one is skipped, so call this after making it visible.
void DashboardPage::placeToast()
{
    if (!_toast->isVisible())
        return;
    _toast->adjustSize();
    const QSize s = _toast->size();
    _toast->move((_body->width() - s.width()) / 2, _body->height() - 100 - s.height());
    // Keeps it above its siblings in the body, the side bar and the section host.
    _toast->raise();
}

// Returns true when the window should close. A wide page closes at once; a narrow one first goes
// back to the home section and from there wants two presses close together. Starting in Accounts
// with no recent press, the first goes home, the second shows the hint and the third closes.
bool DashboardPage::handleBackPress(bool narrow)
{
    if (!narrow)
        return true;
    if (_selectedIndex != 0) {
        setSelectedIndex(0);
        return false;
    }
    const qint64 now = AppContext::current().clock().nowMs();
    // No stored time means no earlier press at home. A second press exactly exitWindowMs later
    // still counts; a later one is stored as a new first press and shows the hint again.
    if (_lastBackPressAtMs && now - *_lastBackPressAtMs <= exitWindowMs)
        return true;
    _lastBackPressAtMs = now;
    SnackHost::of(this)->dismissCurrent();
    SnackOptions options;
    options.durationMs = 2000;
    showSnackMessage(this, _tr("اضغط رجوع مرة أخرى للخروج", "Press back again to exit"), false, options);
    return false;
}

void DashboardPage::backAttempt()
{
    if (handleBackPress(isNarrow())) {
        // Sent before the window is closed, so listeners hear of it while the page still exists.
        emit closeRequested();
        window()->close();
    }
}

void DashboardPage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        // Accepting the event stops it from travelling on to the parent widgets, where the same
        // press could be handled a second time.
        event->accept();
        backAttempt();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace orlumo
