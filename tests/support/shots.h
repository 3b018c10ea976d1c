#pragma once

#include <QString>

class QWidget;

namespace orlumo::test {

// Saves the widget's picture as DIR/<name>.png when ORLUMO_TEST_SHOTS=DIR is set,
// so anyone can look at what a screen test drove. Returns the file written, or "".
QString saveShot(QWidget *widget, const QString &name);

} // namespace orlumo::test
