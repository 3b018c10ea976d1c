/*
 * Answers whether the device is online from Qt's network information and signals the answer again
 * when reachability or the medium changes. The request and the signal share one rule, onlineBy.
 */
#include "services/sync_connectivity.h"

#include <QNetworkInformation>

namespace orlumo {

namespace {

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
    // A backend that cannot name the medium is judged by reachability alone, so here anything but
    // Disconnected is online.
    if (!info->supports(QNetworkInformation::Feature::TransportMedium))
        return true;
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
    case QNetworkInformation::TransportMedium::Cellular:
    case QNetworkInformation::TransportMedium::WiFi:
        return true;
    default:
        return false;
    }
}

} // namespace

SystemConnectivity::SystemConnectivity(QObject *parent) : Connectivity(parent)
{
    QNetworkInformation *info = information();
    // Without a backend nothing is connected, so reported is not emitted from here, while isOnline
    // still answers true.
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

} // namespace orlumo
