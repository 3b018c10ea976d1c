#pragma once
// A progress ring over the window that a press beside it or Escape does not close; its owner closes it.

#include "widgets/modal_overlay.h"

namespace orlumo {

class ProgressOverlay final : public ModalOverlay {
    Q_OBJECT
public:
    explicit ProgressOverlay(QWidget *anyWidgetInWindow);

protected:
    void dismiss() override {}
    void layoutPanel(const QRect &area) override;
};

} // namespace orlumo
