#pragma once

class QWidget;

namespace orlumo {

// The page behind a dashboard section: the look's background, with the faint grid in the dark look.
void paintSectionBackground(QWidget *page);

} // namespace orlumo
