#include "screens/companies/companies_grid.h"

#include "models/company.h"
#include "state/worker_expiry_cache.h"
#include "utils/app_theme.h"
#include "utils/premium_design.h"
#include "utils/shown_name.h"
#include "utils/text.h"
#include "widgets/accessibility.h"
#include "widgets/card_keys.h"
#include "widgets/detail_controls.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace orlumo {

namespace {

constexpr int kPadding = 16;
constexpr int kGap = 12;
constexpr int kChipIcon = 14;
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kBlue(0x21, 0x96, 0xF3);

// What the cards share of their look, set once on the grid instead of on every card.
const QString kCardSheet = QStringLiteral(
    "QLabel#duplicateBadge { background: #FF9800; color: white; border-radius: 8px; padding: 1px 8px;"
    " font-weight: bold; }"
    "QToolButton#companyCardDelete { border: none; background: transparent; padding: 4px; border-radius: 15px; }"
    "QToolButton#companyCardDelete:hover { background: rgba(244,67,54,30); }");

QColor alpha(QColor c, double a)
{
    c.setAlphaF(a);
    return c;
}

// A picture drawn once for its key and copied after: the cards of a screen share their box, chips and
// icons, and a keystroke or a frame of a scroll draws them all again.
QPixmap keptPicture(const QString &key, const QSize &size, qreal ratio, const std::function<void(QPainter &)> &draw)
{
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        pm = QPixmap((QSizeF(size) * ratio).toSize());
        pm.setDevicePixelRatio(ratio);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        QPixmapCache::insert(key, pm);
    }
    return pm;
}

QPixmap cachedIcon(CompanyIcon icon, int size, const QColor &color, Qt::LayoutDirection dir, qreal ratio)
{
    const QString key = QStringLiteral("orlumo.companyIcon.%1.%2.%3.%4.%5")
                            .arg(int(icon))
                            .arg(size)
                            .arg(color.rgba(), 0, 16)
                            .arg(int(dir))
                            .arg(ratio);
    return keptPicture(key, QSize(size, size), ratio,
                       [&](QPainter &p) { paintIcon(p, icon, QRectF(0, 0, size, size), color, dir); });
}

// The card's bin: sized by the grid's sheet, drawn here from the kept icon, with the sheet's round tint
// under the pointer.
class CardDeleteButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (underMouse() && isEnabled()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(244, 67, 54, 30));
            const qreal radius = qMin<qreal>(15, qMin(width(), height()) / 2.0);
            p.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        const QSize s = iconSize();
        p.drawPixmap(
            QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s),
            cachedIcon(CompanyIcon::Delete, s.width(), AppTheme::errorRed, layoutDirection(), devicePixelRatioF()));
    }
};

// The thin line above the chips, in the look's border colour when it is drawn.
class CardDivider final : public QWidget {
public:
    explicit CardDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), AppTheme::forPalette(palette()).border); }
};

} // namespace

// One line of a card drawn by the label itself: the style's label drawing costs more than the text, and
// a palette given to a label is dropped when the application's style sheet styles it. Without a tint
// it takes the look's secondary text colour; with one, the tint lighter on the dark look and darker
// on the light one, as on a chip of that tint.
class LineLabel final : public TextLabel {
public:
    explicit LineLabel(QWidget *parent) : TextLabel(parent) {}
    void setTint(const QColor &tint)
    {
        if (tint == _tint)
            return;
        _tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &look = AppTheme::forPalette(palette());
        QPainter p(this);
        // A tinted chip's words read at 4.5:1 on the chip's own tint, with room for the card behind it.
        const QColor behind = AppTheme::blend(alpha(_tint, 0.12), look.cardBehindText());
        p.setPen(!_tint.isValid()
                     ? look.secondaryText
                     : AppTheme::readableOn(look.dark ? _tint.lighter(135) : _tint.darker(115), behind, 5.0));
        p.setFont(font());
        p.drawText(contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())), text());
    }

private:
    QColor _tint;
};

// The round mark of a suggestion: a building on green for an institution, a person on blue for a worker.
class SuggestionMark final : public QWidget {
public:
    explicit SuggestionMark(QWidget *parent) : QWidget(parent) { setFixedSize(32, 32); }
    void setCompany(bool company)
    {
        if (company == _company)
            return;
        _company = company;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = _company ? AppTheme::successGreen : kBlue;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(color, 0.15));
        p.drawEllipse(rect());
        p.drawPixmap(7, 7,
                     cachedIcon(_company ? CompanyIcon::Building : CompanyIcon::Person, 18, color, layoutDirection(),
                                devicePixelRatioF()));
    }

private:
    bool _company = true;
};

// Text on at most maxLines lines, the last one cut with an ellipsis.
class ElidedText final : public QWidget {
public:
    ElidedText(int maxLines, QWidget *parent) : QWidget(parent), _maxLines(maxLines)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QString text() const { return _text; }
    void setText(const QString &text)
    {
        if (text == _text)
            return;
        _text = text;
        _linesWidth = -1;
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(lines(w).size()) * fontMetrics().lineSpacing(); }
    QSize sizeHint() const override
    {
        const int w = fontMetrics().horizontalAdvance(_text) + 2;
        return QSize(w, heightForWidth(qMax(width(), 40)));
    }
    QSize minimumSizeHint() const override { return QSize(40, fontMetrics().lineSpacing()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        const Qt::Alignment align = readingStart(this);
        int y = 0;
        for (const QString &line : lines(width())) {
            p.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), int(align), line);
            y += fontMetrics().lineSpacing();
        }
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
            _linesWidth = -1;
        QWidget::changeEvent(event);
    }

private:
    // The lines at one width are kept: the layout asks for them several times, and so does drawing.
    const QStringList &lines(int width) const
    {
        if (width != _linesWidth) {
            _lines = breakLines(width);
            _linesWidth = width;
        }
        return _lines;
    }
    QStringList breakLines(int width) const
    {
        if (width <= 0 || _text.isEmpty())
            return {_text};
        QTextLayout layout(_text, font());
        QTextOption option;
        option.setTextDirection(layoutDirection());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList out;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (out.size() == _maxLines - 1) {
                out << fontMetrics().elidedText(_text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
                break;
            }
            out << _text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }

    QString _text;
    int _maxLines;
    mutable int _linesWidth = -1;
    mutable QStringList _lines;
};

// ---------------------------------------------------------------- chip

StatChip::StatChip(CompanyIcon icon, const QString &label, const QString &count, const QColor &color, QWidget *parent)
    : QFrame(parent), _icon(icon), _color(color)
{
    setObjectName(QStringLiteral("statChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(5);
    // A spacer gets no spacing after it in a row: the gap to the count is part of it.
    _iconSlot = new QSpacerItem(kChipIcon + row->spacing(), kChipIcon, QSizePolicy::Fixed, QSizePolicy::Fixed);
    _count = new LineLabel(this);
    _count->setText(count);
    _count->setTint(color);
    _count->setObjectName(QStringLiteral("statChipCount"));
    QFont bold = _count->font();
    bold.setBold(true);
    _count->setFont(bold);
    _label = new LineLabel(this);
    _label->setText(label);
    _label->setTint(color);
    _label->setObjectName(QStringLiteral("statChipLabel"));
    QFont small = _label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _label->setFont(small);
    _label->setMinimumWidth(10);
    row->addItem(_iconSlot);
    row->addWidget(_count);
    row->addWidget(_label, 1);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatChip::set(const QString &label, const QString &count, const QColor &color)
{
    if (label != _label->text() || count != _count->text()) {
        _label->setText(label);
        _count->setText(count);
        updateGeometry(); // the card lays the chips out again, not only the chip its texts
    }
    _label->setTint(color);
    _count->setTint(color);
    if (color != _color) {
        _color = color;
        update();
    }
}

QString StatChip::label() const
{
    return _label->text();
}
QString StatChip::count() const
{
    return _count->text();
}

void StatChip::paintEvent(QPaintEvent *)
{
    // Every chip of a colour and size looks the same: the antialiased pill is drawn once and copied.
    const qreal ratio = devicePixelRatioF();
    const QString key =
        QStringLiteral("orlumo.statChip.%1x%2.%3.%4").arg(width()).arg(height()).arg(_color.rgba(), 0, 16).arg(ratio);
    const QPixmap pill = keptPicture(key, size(), ratio, [this](QPainter &p) {
        p.setPen(QPen(alpha(_color, 0.35), 1));
        p.setBrush(alpha(_color, 0.12));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    });
    QPainter p(this);
    p.drawPixmap(0, 0, pill);
    const QRect slot = _iconSlot->geometry();
    const int x = layoutDirection() == Qt::RightToLeft ? slot.right() + 1 - kChipIcon : slot.x();
    p.drawPixmap(x, slot.y() + (slot.height() - kChipIcon) / 2,
                 cachedIcon(_icon, kChipIcon, _color, layoutDirection(), ratio));
}

// ---------------------------------------------------------------- card

CompanyCard::CompanyCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("companyCard"));
    setCursor(Qt::PointingHandCursor);
    makeKeyboardCard(this, [this] {
        if (onOpen)
            onOpen(_position);
    });
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 10, 12);
    col->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    _avatar = new LetterAvatar(company_list::avatarLetter({}), company_list::avatarColor({}), 48, this);
    top->addWidget(_avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _nameRow = new QHBoxLayout;
    _nameRow->setSpacing(6);
    _name = new ElidedText(2, this);
    _name->setObjectName(QStringLiteral("companyCardName"));
    QFont bold = _name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    _name->setFont(bold);
    _nameRow->addWidget(_name, 0);
    _nameRow->addStretch(0);
    texts->addLayout(_nameRow);
    _owner = new LineLabel(this);
    _owner->setObjectName(QStringLiteral("companyCardOwnerId"));
    texts->addWidget(_owner);
    top->addLayout(texts, 1);
    _remove = new CardDeleteButton(this);
    _remove->setObjectName(QStringLiteral("companyCardDelete"));
    _remove->setIcon(makeCompanyIcon(CompanyIcon::Delete, AppTheme::errorRed));
    _remove->setIconSize(QSize(20, 20));
    _remove->setAutoRaise(true);
    _remove->setCursor(Qt::PointingHandCursor);
    connect(_remove, &QToolButton::clicked, this, [this] {
        if (onDelete)
            onDelete(_position);
    });
    top->addWidget(_remove, 0, Qt::AlignTop);
    col->addLayout(top);
    col->addStretch(1);

    col->addWidget(new CardDivider(this));
    _chipRow = new QHBoxLayout;
    _chipRow->setSpacing(6);
    _chips[Workers] = new StatChip(CompanyIcon::People, {}, {}, company_list::avatarColor({}), this);
    _chipRow->addWidget(_chips[Workers]);
    _chipRow->addStretch(1);
    col->addLayout(_chipRow);
}

CompanyCard::CompanyCard(std::shared_ptr<Company> company, int position, bool duplicate,
                         const company_list::WorkerExpiryCounts &counts, QWidget *parent)
    : CompanyCard(parent)
{
    bind(std::move(company), position, duplicate, counts);
}

void CompanyCard::bind(std::shared_ptr<Company> company, int position, bool duplicate,
                       const company_list::WorkerExpiryCounts &counts)
{
    _position = position;
    const QString &name = company->name;
    const QColor avatar = company_list::avatarColor(name);
    _avatar->set(company_list::avatarLetter(withoutDirectionControls(name)), avatar);
    // Names come from others: an override in one must not turn it or what follows around.
    _name->setText(shownName(name));
    setAccessibleName(_name->text());
    if (duplicate && !_badge) {
        _badge = new TextLabel(QStringLiteral("مكرر"), this);
        _badge->setObjectName(QStringLiteral("duplicateBadge"));
        _nameRow->insertWidget(1, _badge, 0, Qt::AlignTop);
        _badge->show(); // a layout would show it only on a later turn
    }
    showPart(_badge, duplicate);
    _owner->setText(company->ownerId);
    _owner->setAlignment(readingStart(_owner)); // a kept card outlives a change of language
    if (const QString tip = _tr("حذف", "Delete"); tip != _remove->toolTip())
        _remove->setToolTip(tip);
    // A screen reader hears which institution a card opens and which one its bin archives.
    setAccessibleName(_tr("فتح المؤسسة: ", "Open the institution: ") + name);
    _remove->setAccessibleName(_tr("حذف المؤسسة: ", "Delete the institution: ") + name);
    _chips[Workers]->set(_tr("العمال", "Workers"), QString::number(counts.workers), avatar);
    setChip(Expired, counts.expired, _tr("منتهية", "Expired"));
    setChip(Soon, counts.expiringSoon, _tr("قريباً", "Expiring Soon"));
    _company = std::move(company);
}

void CompanyCard::setChip(Chip chip, int count, const QString &label)
{
    // Made the first time a company needs it, then kept for the next ones.
    if (count > 0 && !_chips[chip]) {
        const bool expired = chip == Expired;
        _chips[chip] = new StatChip(expired ? CompanyIcon::Error : CompanyIcon::Warning, {}, {},
                                    expired ? AppTheme::errorRed : kOrange, this);
        _chipRow->insertWidget(expired || !_chips[Expired] ? 1 : 2, _chips[chip]);
        _chips[chip]->show(); // a layout would show it only on a later turn
    }
    if (_chips[chip])
        _chips[chip]->set(label, QString::number(count), chip == Expired ? AppTheme::errorRed : kOrange);
    showPart(_chips[chip], count > 0);
}

void CompanyCard::showPart(QWidget *w, bool shown)
{
    // Hidden, not taken out: a new parent would style it afresh, which costs more than the rest of a bind.
    if (w && w->isVisibleTo(this) != shown)
        w->setVisible(shown);
}

void CompanyCard::settleLayout()
{
    if (!isVisible())
        return; // showing lays it out
    layout()->activate();
    for (StatChip *chip : _chips)
        if (chip && chip->isVisibleTo(this))
            chip->layout()->activate();
}

void CompanyCard::paintEvent(QPaintEvent *)
{
    // The grid's cards share one size and look: the box with its shadow (six path operations) is drawn
    // once into a picture that every card and every frame of a scroll copies.
    const bool dark = AppTheme::forPalette(palette()).dark;
    const qreal ratio = devicePixelRatioF();
    const QString key =
        QStringLiteral("orlumo.companyCard.%1x%2.%3.%4").arg(width()).arg(height()).arg(dark).arg(ratio);
    const QPixmap box = keptPicture(key, size(), ratio, [this, dark](QPainter &p) {
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -4);
        if (dark) {
            PremiumDesign::glassBox().paint(p, r);
            return;
        }
        BoxDecoration plain;
        plain.color = Qt::white;
        plain.borderColor = QColor(0xE6, 0xEA, 0xE5);
        plain.borderWidth = 1;
        plain.borderRadius = 12;
        plain.shadowColor = QColor(0, 0, 0, 20);
        plain.shadowBlur = 6;
        plain.shadowOffset = QPointF(0, 2);
        plain.paint(p, r);
    });
    QPainter(this).drawPixmap(0, 0, box);
}

void CompanyCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen)
        onOpen(_position);
    QFrame::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------- grid

CompanyGrid::CompanyGrid(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("companiesGrid"));
    setAccessibleText(this, "قائمة المؤسسات", "Institutions list");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    setStyleSheet(kCardSheet);
    // Tab goes on to the cards; the grid itself is no stop of its own.
    passFocusOn(this);
}

void CompanyGrid::setCompanies(std::vector<std::shared_ptr<Company>> companies, QSet<QString> duplicatedNames,
                               QDateTime now)
{
    _companies = std::move(companies);
    _duplicated = std::move(duplicatedNames);
    _now = std::move(now);
    relayout(true);
}

void CompanyGrid::focusCard(int position)
{
    if (_companies.empty())
        return;
    position = qBound(0, position, int(_companies.size()) - 1);
    const int row = position / qMax(1, _columns);
    const int top = kPadding + row * (_cardHeight + kGap);
    QScrollBar *bar = verticalScrollBar();
    if (top - kPadding < bar->value())
        bar->setValue(top - kPadding);
    else if (top + _cardHeight + kPadding > bar->value() + viewport()->height())
        bar->setValue(top + _cardHeight + kPadding - viewport()->height());
    if (CompanyCard *card = _cards.value(position))
        card->setFocus(Qt::TabFocusReason);
}

bool CompanyGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *card = qobject_cast<CompanyCard *>(watched);
        if (card && card->hasFocus()) {
            const int step = cardStep(static_cast<QKeyEvent *>(event), this, _columns);
            if (step != 0) {
                const int last = int(_companies.size()) - 1;
                const int to = step == INT_MIN ? 0 : step == INT_MAX ? last : card->position() + step;
                // Up from the first row and down from the last one stay where they are.
                if (to >= 0 && to <= last)
                    focusCard(to);
                return true;
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void CompanyGrid::chainCards()
{
    QList<QWidget *> ordered;
    for (int i = 0; i < int(_companies.size()); ++i)
        if (CompanyCard *c = _cards.value(i))
            ordered << c;
    if (ordered == _chained)
        return;
    _chained = ordered;
    chainAfter(this, ordered);
}

QList<CompanyCard *> CompanyGrid::cards() const
{
    QList<CompanyCard *> out;
    for (int i = 0; i < int(_companies.size()); ++i)
        if (CompanyCard *c = _cards.value(i))
            out << c;
    return out;
}

void CompanyGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout(false);
}

void CompanyGrid::scrollContentsBy(int, int)
{
    relayout(false);
}

bool CompanyGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        relayout(true);
    return QAbstractScrollArea::viewportEvent(event);
}

company_list::WorkerExpiryCounts CompanyGrid::countsFor(const std::shared_ptr<Company> &company)
{
    return _expiries ? _expiries->countsFor(company, _now) : company_list::workerExpiryCounts(*company, _now);
}

CompanyCard *CompanyGrid::freeCard(QHash<const Company *, CompanyCard *> &unbound)
{
    if (!unbound.isEmpty()) {
        const auto any = unbound.begin();
        CompanyCard *card = any.value();
        unbound.erase(any);
        return card;
    }
    if (!_spare.empty()) {
        CompanyCard *card = _spare.back();
        _spare.pop_back();
        return card;
    }
    auto *card = new CompanyCard(viewport());
    card->installEventFilter(this);
    card->onOpen = [this](int p) {
        if (onOpen)
            onOpen(p);
    };
    card->onDelete = [this](int p) {
        if (onDelete)
            onDelete(p);
    };
    return card;
}

void CompanyGrid::relayout(bool rebuild)
{
    const int width = viewport()->width();
    const company_list::GridShape shape = company_list::gridShapeFor(width);
    if (shape.columns != _columns && !rebuild) {
        _columns = shape.columns;
        relayout(true);
        return;
    }
    _columns = shape.columns;
    const int cardWidth = qMax(1, (width - 2 * kPadding - (_columns - 1) * kGap) / _columns);
    const int cardHeight = cardHeightFor(cardWidth, rebuild);
    const int rows = (int(_companies.size()) + _columns - 1) / _columns;
    const int total = rows > 0 ? 2 * kPadding + rows * cardHeight + (rows - 1) * kGap : 0;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, qMax(0, total - viewport()->height()));
    const int top = verticalScrollBar()->value();

    const int firstRow = qMax(0, (top - kPadding) / (cardHeight + kGap));
    const int lastRow = qMin(rows - 1, (top + viewport()->height() - kPadding) / (cardHeight + kGap));
    const int first = firstRow * _columns;
    const int end = qMin(int(_companies.size()), (lastRow + 1) * _columns);

    // The focus stays on its institution's position: a card bound to another one gives it up.
    int focusedAt = -1;
    for (auto it = _cards.cbegin(); it != _cards.cend(); ++it)
        if (it.value()->hasFocus())
            focusedAt = it.key();

    // Cards still at a position in view stay as they are (a scroll); the others are bound again to
    // whatever comes into view.
    QHash<int, CompanyCard *> kept;
    QHash<const Company *, CompanyCard *> unbound;
    for (auto it = _cards.cbegin(); it != _cards.cend(); ++it) {
        CompanyCard *card = it.value();
        if (!rebuild && it.key() >= first && it.key() < end) {
            kept.insert(it.key(), card);
        } else if (unbound.contains(card->company().get())) {
            card->hide(); // the same institution twice in a list: the second card waits as a spare
            _spare.push_back(card);
        } else {
            unbound.insert(card->company().get(), card);
        }
    }
    // A card that showed an institution still in view keeps it; the other cards go to the rest.
    for (int i = first; i < end; ++i)
        if (!kept.contains(i))
            if (CompanyCard *same = unbound.take(_companies[std::size_t(i)].get()))
                kept.insert(i, same);
    // A focused card about to show another institution gives the focus up first.
    for (CompanyCard *card : std::as_const(unbound))
        if (card->hasFocus())
            setFocus(Qt::OtherFocusReason);
    for (int i = first; i < end; ++i) {
        const auto &company = _companies[std::size_t(i)];
        CompanyCard *card = kept.value(i);
        if (!card || rebuild) { // a new list may bring new badges, counts or texts for the same one
            if (!card)
                card = freeCard(unbound);
            card->bind(company, i, company_list::hasDuplicateName(*company, _duplicated), countsFor(company));
            kept.insert(i, card);
        }
        const int row = i / _columns;
        const int c = i % _columns;
        const QRect box(kPadding + c * (cardWidth + kGap), kPadding + row * (cardHeight + kGap) - top, cardWidth,
                        cardHeight);
        card->setGeometry(QStyle::visualRect(layoutDirection(), viewport()->rect(), box));
        card->show();
        card->settleLayout();
    }
    for (CompanyCard *card : std::as_const(unbound)) {
        card->hide();
        _spare.push_back(card);
    }
    _cards = std::move(kept);
    chainCards();
    if (focusedAt >= 0 && !rebuild) {
        if (CompanyCard *card = _cards.value(focusedAt); card && !card->hasFocus())
            card->setFocus(Qt::OtherFocusReason);
    }
}

QString CompanyGrid::measureKey(int cardWidth) const
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(cardWidth)
        .arg(font().key())
        .arg(int(layoutDirection()))
        .arg(isArabic())
        .arg(AppTheme::forPalette(palette()).dark)
        .arg(style()->name())
        .arg(qHash(qApp->styleSheet()));
}

int CompanyGrid::cardHeightFor(int cardWidth, bool lookMayHaveChanged)
{
    if (!lookMayHaveChanged && cardWidth == _measuredWidth)
        return _cardHeight;
    const QString key = measureKey(cardWidth);
    if (key == _measuredKey)
        return _cardHeight;
    // Kept for the next list too: the section is made anew on every entry.
    static QHash<QString, int> heights;
    auto found = heights.constFind(key);
    if (found == heights.constEnd()) {
        // Rows are placed without making their cards, so every card takes the height of the tallest
        // one can be: a name on both its lines, the badge and every chip. No taller: the rest is blank.
        auto sample = std::make_shared<Company>();
        sample->name = QStringLiteral("W ").repeated(200);
        sample->ownerId = QStringLiteral("1000000000");
        CompanyCard probe(sample, 0, true, {999, 999, 999}, viewport());
        probe.hide();
        probe.ensurePolished();
        const int forWidth = probe.heightForWidth(cardWidth);
        if (heights.size() > 64)
            heights.clear();
        found = heights.insert(key, forWidth > 0 ? forWidth : probe.sizeHint().height());
    }
    _cardHeight = *found;
    _measuredKey = key;
    _measuredWidth = cardWidth;
    return _cardHeight;
}

// ---------------------------------------------------------------- suggestion rows

SuggestionRow::SuggestionRow(const SearchResult &result, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("searchSuggestion"));
    setCursor(Qt::PointingHandCursor);
    makeKeyboardCard(this, [this] { emit chosen(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);
    _mark = new SuggestionMark(this);
    row->addWidget(_mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    _name = new TextLabel(this);
    _name->setObjectName(QStringLiteral("searchSuggestionName"));
    _subtitle = new TextLabel(this);
    _subtitle->setObjectName(QStringLiteral("searchSuggestionSubtitle"));
    QFont small = _subtitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    _subtitle->setFont(small);
    texts->addWidget(_name);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    setResult(result);
}

void SuggestionRow::setResult(const SearchResult &result)
{
    _result = result;
    _mark->setCompany(result.type == SearchResultType::company);
    _name->setText(result.displayName);
    _subtitle->setText(result.subtitle);
    _name->setAlignment(readingStart(_name));
    _subtitle->setAlignment(readingStart(_subtitle));
    setAccessibleName(result.displayName + QStringLiteral("، ") + result.subtitle);
    restyleSubtitle();
}

void SuggestionRow::restyleSubtitle()
{
    // A muted grey that still reads at 4.5:1 on the panel of either look.
    setTextColor(_subtitle, AppTheme::forPalette(palette()).dark ? QColor(0xB0, 0xB0, 0xB0) : QColor(0x66, 0x66, 0x66));
}

void SuggestionRow::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyleSubtitle();
}

void SuggestionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen();
    QFrame::mouseReleaseEvent(event);
}

} // namespace orlumo
