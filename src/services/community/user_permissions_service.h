#pragma once

#include <QObject>

namespace orlumo {

// A notifier without state: a sign-out wakes it so that permission-dependent screens redraw. It
// answers no question.
class UserPermissionsService : public QObject {
    Q_OBJECT
public:
    // The one notifier, made on first use.
    static UserPermissionsService &instance();

    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    UserPermissionsService() = default;
};

} // namespace orlumo
