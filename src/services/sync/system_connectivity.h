#pragma once

#include "services/sync/sync_remote.h"

#include <functional>

namespace orlumo {

// The platform's connectivity reports through QNetworkInformation. Without a backend the device
// counts as online, so sync is never stopped by a platform that cannot tell.
class SystemConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit SystemConnectivity(QObject *parent = nullptr);
    bool isOnline() override;
};

// Calls whenOnline each time connectivity reports online after reporting something else (or for the
// first report), for as long as context lives; repeated identical reports are ignored.
void onBackOnline(Connectivity &connectivity, QObject *context, std::function<void()> whenOnline);

} // namespace orlumo
