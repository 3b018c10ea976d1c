#pragma once

#include <QFrame>

class QStackedLayout;

namespace orlumo {

class SectionsVisibilityNotifier;

// The settings card of the optional sections: a ring while the flags load, then one
// chip per section, selected while it is shown.
class SectionsVisibilityCard : public QFrame {
    Q_OBJECT
public:
    explicit SectionsVisibilityCard(SectionsVisibilityNotifier &notifier, QWidget *parent = nullptr);

private:
    void sync();

    SectionsVisibilityNotifier &_notifier;
    QStackedLayout *_stack;
    QWidget *_chips;
};

} // namespace orlumo
