/*
 * Shows user reports as cards that unfold, and passes the decision on a pending one to onReview.
 * Each showReports call discards the old cards and builds the ring, the empty state or a new set,
 * so cards come back folded after a reload. card reads the raw JSON once through readReport and
 * draws everything from that view. The tab neither sends the decision nor marks a report as
 * handled; a card changes only when the list is shown again.
 */
#include "screens/chat_admin/chat_reports_tab.h"

#include "screens/chat_admin/chat_admin_list_parts.h"
#include "state/chat_admin_rules.h"
#include "state/chat_display.h"
#include "utils/app_theme.h"
#include "widgets/progress_ring.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

ChatReportsTab::ChatReportsTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatReportsTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(scrollingList(this, _list, _listLayout));
    // Set on the list and not on each card: child widgets inherit the direction, so the cards, the
    // ring and the empty state all follow it.
    _list->setLayoutDirection(Qt::RightToLeft);
}

// As long as loading is true the reports are not looked at, so an empty list is not announced
// before the reply is in.
void ChatReportsTab::showReports(const QList<nlohmann::ordered_json> &reports, bool loading)
{
    clearList(_listLayout);
    if (loading) {
        _listLayout->addWidget(new ProgressRing(36, _list), 1, Qt::AlignCenter);
        return;
    }
    if (reports.isEmpty()) {
        _listLayout->addWidget(emptyList(QStringLiteral("chatReportsEmpty"), QStringLiteral("⚑"),
                                         QStringLiteral("لا توجد تقارير"), _list, nullptr, true),
                               1);
        return;
    }
    for (const nlohmann::ordered_json &report : reports)
        _listLayout->addWidget(card(report));
    _listLayout->addStretch(1);
}

QWidget *ChatReportsTab::card(const nlohmann::ordered_json &report)
{
    const AppTheme &theme = AppTheme::active();
    // view lives only until card returns. Handlers that run later must copy what they need from
    // it, as the review buttons do with the number.
    const chat_admin::ReportView view = chat_admin::readReport(report);
    auto *frame = new QFrame(_list);
    frame->setObjectName(QStringLiteral("chatReportCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#chatReportCard{border-radius:12px;background:%1;border:1px solid %2;}")
                             .arg(theme.surface.name(), theme.border.name()));
    auto *v = new QVBoxLayout(frame);
    auto *top = new QHBoxLayout;
    // The same pending flag picks the sign, the badge colour, the status line and whether there
    // are review buttons, so these cannot disagree within a card.
    auto *badge = new TextLabel(view.pending ? QStringLiteral("⚠") : QStringLiteral("✓"), frame);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(40, 40);
    badge->setStyleSheet(QStringLiteral("border-radius:20px;color:white;font-size:18px;background:%1;")
                             .arg(view.pending ? QStringLiteral("#FF9800") : AppTheme::successGreen.name()));
    top->addWidget(badge, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    // Adds one wrapped text line and names it. lines has no parent widget until it joins top, so
    // the label is given frame as its parent directly.
    const auto line = [frame, lines](const QString &text, const char *name, bool bold = false) {
        auto *l = new TextLabel(text, frame);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        if (bold)
            styleText(l, 1.0, true);
        lines->addWidget(l);
        return l;
    };
    line(QStringLiteral("بلاغ: ") + view.reason, "chatReportTitle", true);
    // Names chosen by others: isolated, so their direction marks cannot turn the line around them.
    line(QStringLiteral("المبلغ: ") + isolatedName(view.reporterName), "chatReportReporter");
    line(QStringLiteral("المخالف: ") + isolatedName(view.reportedName), "chatReportReported");
    line(QStringLiteral("الحالة: ") + (view.pending ? QStringLiteral("قيد المراجعة") : QStringLiteral("تمت المعالجة")),
         "chatReportStatus");
    top->addLayout(lines, 1);
    auto *expand = new QToolButton(frame);
    expand->setObjectName(QStringLiteral("chatReportExpand"));
    expand->setAutoRaise(true);
    // Checkable, so the button itself remembers whether the card is open and toggled reports each
    // change.
    expand->setCheckable(true);
    expand->setText(QStringLiteral("▾"));
    expand->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;font-size:16px;}"));
    top->addWidget(expand, 0, Qt::AlignTop);
    v->addLayout(top);

    // All details sit in one widget, so hiding it folds them together and the layout gives the
    // space back.
    auto *details = new QWidget(frame);
    details->setObjectName(QStringLiteral("chatReportDetails"));
    auto *d = new QVBoxLayout(details);
    d->setContentsMargins(8, 0, 8, 4);
    auto *head = new TextLabel(QStringLiteral("تفاصيل البلاغ:"), details);
    styleText(head, 1.0, true);
    d->addWidget(head);
    auto *text = new TextLabel(view.details, details);
    text->setWordWrap(true);
    d->addWidget(text);
    // A handled report can still be unfolded to read its details, but offers no decision.
    if (view.pending) {
        auto *rule = new QFrame(details);
        rule->setFrameShape(QFrame::HLine);
        d->addWidget(rule);
        auto *buttons = new QHBoxLayout;
        // view is captured by reference, which holds only because this lambda runs before card
        // returns. It must not be stored or connected to a signal.
        const auto button = [this, details, buttons, &view](const QString &label, const char *name, const QColor &color,
                                                            const QString &action) {
            auto *b = new QPushButton(label, details);
            b->setObjectName(QLatin1String(name));
            b->setCursor(Qt::PointingHandCursor);
            // The colours set here would otherwise also apply to a disabled button, so the grey
            // rule is needed to show that it cannot be pressed.
            b->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:8px;"
                                            "padding:8px 14px;}QPushButton:disabled{background:#9E9E9E;}")
                                 .arg(color.name()));
            // An id that is no number names no report: nothing to send.
            b->setEnabled(view.number.has_value());
            if (view.number) {
                // The number and the action are copied into the click handler, which outlives
                // view. Accepting report 12 calls onReview(12, "accept").
                const qint64 number = *view.number;
                connect(b, &QPushButton::clicked, this, [this, number, action] {
                    if (onReview)
                        onReview(number, action);
                });
            }
            buttons->addWidget(b, 1);
        };
        // The last argument is the word onReview receives unchanged, apart from the Arabic label.
        // Changing it changes what the receiver of the decision gets.
        button(QStringLiteral("✓ قبول"), "chatReportAccept", AppTheme::successGreen, QStringLiteral("accept"));
        button(QStringLiteral("✕ رفض"), "chatReportReject", AppTheme::errorRed, QStringLiteral("reject"));
        d->addLayout(buttons);
    }
    v->addWidget(details);
    // Starts folded, matching the unchecked button and its ▾. A widget hidden explicitly stays
    // hidden when its parent is shown, so the card does not open by itself.
    details->hide();
    // Both captured widgets are children of the same card, and the connection ends with details.
    // The arrow changes with the visibility, so it always tells the present state.
    connect(expand, &QToolButton::toggled, details, [details, expand](bool on) {
        details->setVisible(on);
        expand->setText(on ? QStringLiteral("▴") : QStringLiteral("▾"));
    });
    return frame;
}

} // namespace orlumo
