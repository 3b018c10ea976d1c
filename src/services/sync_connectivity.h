#pragma once

#include "services/sync_remote.h"

namespace orlumo {

// The platform's connectivity reports through QNetworkInformation. Without a backend the device
// counts as online, so sync is never stopped by a platform that cannot tell.
class SystemConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit SystemConnectivity(QObject *parent = nullptr);
    bool isOnline() override;
};

} // namespace orlumo
