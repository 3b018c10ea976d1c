#pragma once

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace orlumo {

// The body of a pushed page: a frameless scroll area over the page's background holding one column
// of at most maxWidth, centred, with margins around it. Returns the column's layout; its widget is
// the layout's parentWidget().
QVBoxLayout *addPageColumn(QWidget *page, QVBoxLayout *pageLayout, const QMargins &margins, int spacing,
                           int maxWidth = 720, QScrollArea **scrollArea = nullptr);

} // namespace orlumo
