/*
 * Turns Qt's network information into a single online or offline answer, either on request or as a
 * signal when reachability or the transport medium changes. Both ways share onlineBy, so they
 * judge by the same rules. onBackOnline sits on top of the signal and filters out repeats.
 */
#include "services/sync/system_connectivity.h"

#include <QNetworkInformation>

#include <memory>
#include <optional>

namespace orlumo {

namespace {

// Qt has no instance until a backend is loaded, so the first call loads one; the result is still
// null if none could be loaded.
QNetworkInformation *information()
{
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    return QNetworkInformation::instance();
}

bool onlineBy(QNetworkInformation *info)
{
    if (!info)
        return true;
    const auto reach = info->reachability();
    if (reach == QNetworkInformation::Reachability::Disconnected)
        return false;
    if (!info->supports(QNetworkInformation::Feature::TransportMedium))
        return true;
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
    case QNetworkInformation::TransportMedium::Cellular:
    case QNetworkInformation::TransportMedium::WiFi:
        return true;
    // Any other medium, such as Bluetooth or an unknown one, counts as offline.
    default:
        return false;
    }
}

} // namespace

SystemConnectivity::SystemConnectivity(QObject *parent) : Connectivity(parent)
{
    QNetworkInformation *info = information();
    if (!info)
        return;
    auto report = [this, info] { emit reported(onlineBy(info)); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

bool SystemConnectivity::isOnline()
{
    return onlineBy(information());
}

void onBackOnline(Connectivity &connectivity, QObject *context, std::function<void()> whenOnline)
{
    auto last = std::make_shared<std::optional<bool>>();
    QObject::connect(&connectivity, &Connectivity::reported, context,
                     [last, whenOnline = std::move(whenOnline)](bool online) {
                         // The first report differs from the empty state, so the reports true,
                         // true, false, true call whenOnline twice.
                         if (*last == online)
                             return;
                         *last = online;
                         if (online)
                             whenOnline();
                     });
}

} // namespace orlumo
