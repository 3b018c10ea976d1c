#pragma once

#include <QCoro/QCoroTask>

#include <optional>

namespace orlumo {

// The due-date reckoning of the accounts, tasks and due-dates subsystem.
class NotificationHelperInterface {
public:
    virtual ~NotificationHelperInterface() = default;
    // Open due items: what the due-date centre lists and has not been dismissed.
    virtual int getActiveNotificationsCount() = 0;
    // Readies the count without holding the window, so that the next one answers at once.
    virtual QCoro::Task<> prepareCount() { co_return; }
    // The count when it answers at once; nothing while it would first walk every record.
    virtual std::optional<int> countIfReady() { return getActiveNotificationsCount(); }
};

} // namespace orlumo
