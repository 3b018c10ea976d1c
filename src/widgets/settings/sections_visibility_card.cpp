/*
 * Shows the optional sections as checkable chips and keeps them in step with the notifier. The
 * chips are built once in the constructor; a click goes to the notifier, whose changed signal
 * brings sync() to set each chip's text, tick and checked state. A change of language takes the
 * same path.
 */
#include "widgets/settings/sections_visibility_card.h"

#include "generated/app_localizations.h"
#include "services/app/sections_visibility_notifier.h"
#include "utils/text.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedLayout>

namespace orlumo {

SectionsVisibilityCard::SectionsVisibilityCard(SectionsVisibilityNotifier &notifier, QWidget *parent)
    : QFrame(parent), _notifier(notifier)
{
    setObjectName(QStringLiteral("sectionsVisibilityCard"));
    _stack = new QStackedLayout(this);
    auto *loading = new QWidget(this);
    auto *ringRow = new QHBoxLayout(loading);
    ringRow->addWidget(new ProgressRing(24, loading), 0, Qt::AlignCenter);
    _stack->addWidget(loading);

    _chips = new QWidget(this);
    // Wrapped over lines: in one row the five chips would make the card, and the whole settings
    // column, wider than a narrow window.
    auto *row = new FlowLayout(_chips, 8, 8);
    row->setContentsMargins(0, 0, 0, 0);
    // Only the keys are used here; visibility is read in sync(), so the flags need not be loaded
    // yet.
    for (const auto &[key, visible] : _notifier.sections()) {
        auto *chip = new QPushButton(_chips);
        chip->setObjectName(QStringLiteral("sectionChip_") + key);
        chip->setProperty("variant", QStringLiteral("chip"));
        // sync() finds its way from a button back to its section through this property.
        chip->setProperty("sectionKey", key);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setIconSize(QSize(16, 16));
        // clicked comes only from the person, while toggled would also fire for the setChecked()
        // in sync() and send the state back to the notifier.
        connect(chip, &QPushButton::clicked, this,
                [this, key = key](bool checked) { _notifier.toggleSection(key, checked); });
        row->addWidget(chip);
    }
    _stack->addWidget(_chips);

    connect(&_notifier, &SectionsVisibilityNotifier::changed, this, &SectionsVisibilityCard::sync);
    followLanguage(this, [this] { sync(); });
}

void SectionsVisibilityCard::sync()
{
    // The indexes follow the order of addWidget() in the constructor: 0 the ring, 1 the chips.
    _stack->setCurrentIndex(_notifier.isLoading() ? 0 : 1);
    const AppLocalizations &texts = AppLocalizations::current();
    // Goes over the existing buttons, so a section the notifier gains later gets no chip until the
    // card is rebuilt.
    for (auto *chip : _chips->findChildren<QPushButton *>()) {
        const QString key = chip->property("sectionKey").toString();
        const bool visible = _notifier.isVisible(key);
        chip->setText(SectionsVisibilityNotifier::getSectionLabel(key, texts));
        chip->setChecked(visible);
        chip->setIcon(visible ? makeIcon(Icon::Check) : QIcon());
    }
}

} // namespace orlumo
