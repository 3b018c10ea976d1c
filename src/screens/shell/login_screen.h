#pragma once

#include <QWidget>

namespace orlumo {

// The sign-in screen the shell shows while nobody is signed in. Signing in with Google comes
// with the sign-in subsystem; until then it says so.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget *parent = nullptr);
};

} // namespace orlumo
