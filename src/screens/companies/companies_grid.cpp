#include "screens/companies/companies_grid.h"

#include "models/company.h"
#include "state/worker_expiry_cache.h"
#include "utils/app_theme.h"
#include "utils/premium_design.h"
#include "utils/text.h"
#include "widgets/detail_controls.h"
#include "widgets/text_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

constexpr int kPadding = 16;
constexpr int kGap = 12;
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kBlue(0x21, 0x96, 0xF3);

// Text on at most maxLines lines, the last one cut with an ellipsis.
class ElidedText final : public QWidget {
public:
    ElidedText(const QString &text, int maxLines, QWidget *parent) : QWidget(parent), _text(text), _maxLines(maxLines)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QString text() const { return _text; }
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

private:
    QStringList lines(int width) const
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
};

QColor alpha(QColor c, double a)
{
    c.setAlphaF(a);
    return c;
}

} // namespace

// ---------------------------------------------------------------- chip

StatChip::StatChip(CompanyIcon icon, const QString &label, const QString &count, const QColor &color, QWidget *parent)
    : QFrame(parent), _color(color)
{
    setObjectName(QStringLiteral("statChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(5);
    auto *iconView = new CompanyIconView(icon, 14, this);
    iconView->setColor(color);
    _count = new TextLabel(count, this);
    _count->setObjectName(QStringLiteral("statChipCount"));
    QFont bold = _count->font();
    bold.setBold(true);
    _count->setFont(bold);
    _label = new TextLabel(label, this);
    _label->setObjectName(QStringLiteral("statChipLabel"));
    QFont small = _label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _label->setFont(small);
    _label->setMinimumWidth(10);
    const bool dark = AppTheme::forPalette(palette()).dark;
    const QString css = QStringLiteral("color: %1; background: transparent;")
                            .arg((dark ? color.lighter(135) : color.darker(115)).name());
    _count->setStyleSheet(css);
    _label->setStyleSheet(css);
    row->addWidget(iconView);
    row->addWidget(_count);
    row->addWidget(_label, 1);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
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
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(alpha(_color, 0.35), 1));
    p.setBrush(alpha(_color, 0.12));
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// ---------------------------------------------------------------- card

CompanyCard::CompanyCard(std::shared_ptr<Company> company, int position, bool duplicate,
                         const company_list::WorkerExpiryCounts &counts, QWidget *parent)
    : QFrame(parent), _company(std::move(company)), _position(position)
{
    setObjectName(QStringLiteral("companyCard"));
    setCursor(Qt::PointingHandCursor);
    const AppTheme &t = AppTheme::forPalette(palette());
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 10, 12);
    col->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new LetterAvatar(company_list::avatarLetter(_company->name),
                                    company_list::avatarColor(_company->name), 48, this),
                   0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto *name = new ElidedText(_company->name, 2, this);
    name->setObjectName(QStringLiteral("companyCardName"));
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    name->setFont(bold);
    nameRow->addWidget(name, 0);
    if (duplicate) {
        auto *badge = new TextLabel(QStringLiteral("مكرر"), this);
        badge->setObjectName(QStringLiteral("duplicateBadge"));
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px;"
                                            " padding: 1px 8px; font-weight: bold; }")
                                 .arg(kOrange.name()));
        nameRow->addWidget(badge, 0, Qt::AlignTop);
    }
    nameRow->addStretch(0);
    texts->addLayout(nameRow);
    auto *owner = new TextLabel(_company->ownerId, this);
    owner->setObjectName(QStringLiteral("companyCardOwnerId"));
    owner->setStyleSheet(QStringLiteral("color: %1;").arg(t.secondaryText.name(QColor::HexArgb)));
    owner->setAlignment(readingStart(owner));
    texts->addWidget(owner);
    top->addLayout(texts, 1);
    auto *remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("companyCardDelete"));
    remove->setIcon(makeCompanyIcon(CompanyIcon::Delete, AppTheme::errorRed));
    remove->setIconSize(QSize(20, 20));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(_tr("حذف", "Delete"));
    remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px;"
                                         " border-radius: 15px; }"
                                         "QToolButton:hover { background: rgba(244,67,54,30); }"));
    connect(remove, &QToolButton::clicked, this, [this] {
        if (onDelete)
            onDelete(_position);
    });
    top->addWidget(remove, 0, Qt::AlignTop);
    col->addLayout(top);
    col->addStretch(1);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(t.border.name(QColor::HexArgb)));
    col->addWidget(divider);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    const QColor avatar = company_list::avatarColor(_company->name);
    chips->addWidget(
        new StatChip(CompanyIcon::People, _tr("العمال", "Workers"), QString::number(counts.workers), avatar, this));
    if (counts.expired > 0)
        chips->addWidget(new StatChip(CompanyIcon::Error, _tr("منتهية", "Expired"), QString::number(counts.expired),
                                      AppTheme::errorRed, this));
    if (counts.expiringSoon > 0)
        chips->addWidget(new StatChip(CompanyIcon::Warning, _tr("قريباً", "Expiring Soon"),
                                      QString::number(counts.expiringSoon), kOrange, this));
    chips->addStretch(1);
    col->addLayout(chips);
}

void CompanyCard::paintEvent(QPaintEvent *)
{
    // The grid's cards share one size and look: the box with its shadow (six path operations) is drawn
    // once into a picture that every card and every frame of a scroll copies.
    const bool dark = AppTheme::forPalette(palette()).dark;
    const qreal ratio = devicePixelRatioF();
    const QString key =
        QStringLiteral("orlumo.companyCard.%1x%2.%3.%4").arg(width()).arg(height()).arg(dark).arg(ratio);
    QPixmap box;
    if (!QPixmapCache::find(key, &box)) {
        box = QPixmap((QSizeF(size()) * ratio).toSize());
        box.setDevicePixelRatio(ratio);
        box.fill(Qt::transparent);
        QPainter p(&box);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -4);
        if (dark) {
            PremiumDesign::glassBox().paint(p, r);
        } else {
            BoxDecoration plain;
            plain.color = Qt::white;
            plain.borderColor = QColor(0xE6, 0xEA, 0xE5);
            plain.borderWidth = 1;
            plain.borderRadius = 12;
            plain.shadowColor = QColor(0, 0, 0, 20);
            plain.shadowBlur = 6;
            plain.shadowOffset = QPointF(0, 2);
            plain.paint(p, r);
        }
        p.end();
        QPixmapCache::insert(key, box);
    }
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
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

void CompanyGrid::setCompanies(std::vector<std::shared_ptr<Company>> companies, QSet<QString> duplicatedNames,
                               QDateTime now)
{
    _companies = std::move(companies);
    _duplicated = std::move(duplicatedNames);
    _now = std::move(now);
    relayout(true);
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

void CompanyGrid::relayout(bool rebuild)
{
    if (rebuild) {
        for (CompanyCard *c : std::as_const(_cards)) {
            c->hide();
            c->deleteLater();
        }
        _cards.clear();
    }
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
    QHash<int, CompanyCard *> keep;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int c = 0; c < _columns; ++c) {
            const int i = row * _columns + c;
            if (i >= int(_companies.size()))
                break;
            CompanyCard *card = _cards.take(i);
            if (!card) {
                const auto &company = _companies[std::size_t(i)];
                const company_list::WorkerExpiryCounts counts =
                    _expiries ? _expiries->countsFor(company, _now) : company_list::workerExpiryCounts(*company, _now);
                card = new CompanyCard(company, i, company_list::hasDuplicateName(*company, _duplicated), counts,
                                       viewport());
                card->onOpen = [this](int p) {
                    if (onOpen)
                        onOpen(p);
                };
                card->onDelete = [this](int p) {
                    if (onDelete)
                        onDelete(p);
                };
            }
            const QRect box(kPadding + c * (cardWidth + kGap), kPadding + row * (cardHeight + kGap) - top, cardWidth,
                            cardHeight);
            card->setGeometry(QStyle::visualRect(layoutDirection(), viewport()->rect(), box));
            card->show();
            keep.insert(i, card);
        }
    }
    for (CompanyCard *c : std::as_const(_cards)) {
        c->hide();
        c->deleteLater();
    }
    _cards = keep;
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

SuggestionRow::SuggestionRow(const SearchResult &result, QWidget *parent) : QFrame(parent), _result(result)
{
    setObjectName(QStringLiteral("searchSuggestion"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);
    const bool company = result.type == SearchResultType::company;
    const QColor color = company ? AppTheme::successGreen : kBlue;
    auto *circle = new QWidget(this);
    circle->setFixedSize(32, 32);
    circle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 16px;").arg(alpha(color, 0.15).name(QColor::HexArgb)));
    auto *icon = new CompanyIconView(company ? CompanyIcon::Building : CompanyIcon::Person, 18, circle);
    icon->setColor(color);
    icon->move(7, 7);
    row->addWidget(circle);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *name = new TextLabel(result.displayName, this);
    name->setObjectName(QStringLiteral("searchSuggestionName"));
    auto *subtitle = new TextLabel(result.subtitle, this);
    subtitle->setObjectName(QStringLiteral("searchSuggestionSubtitle"));
    QFont small = subtitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    subtitle->setFont(small);
    subtitle->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    name->setAlignment(readingStart(name));
    subtitle->setAlignment(readingStart(subtitle));
    texts->addWidget(name);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
}

void SuggestionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen();
    QFrame::mouseReleaseEvent(event);
}

} // namespace orlumo
