// The alert sound through Qt Multimedia, loaded with the first alert that sounds.
#include "services/notifications/alert_sound.h"
#include "utils/loadable_module.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <memory>

namespace orlumo {
namespace {

// Plays one sound source through a QSoundEffect created at the first play() that finds an output
// device. Until then isPlaying() is false and stop() does nothing. Failures known at once are
// returned as text, and later load failures go to the callback.
class QtAlertSound final : public AlertSoundPlayer {
public:
    QtAlertSound(QString source, void (*onError)(const QString &)) : _source(std::move(source)), _onError(onError) {}

    bool isPlaying() const override { return _effect && _effect->isPlaying(); }
    void stop() override
    {
        if (_effect)
            _effect->stop();
    }
    QString play() override
    {
        // Checked on every call, so a device connected later is noticed.
        if (QMediaDevices::audioOutputs().isEmpty())
            return QStringLiteral("no audio output device");
        if (!_effect) {
            _effect = std::make_unique<QSoundEffect>();
            // Connected before setSource so that no load error is missed. The effect is also the
            // context object, so the connection ends with it, and the lambda captures no reference
            // to the player.
            QObject::connect(_effect.get(), &QSoundEffect::statusChanged, _effect.get(),
                             [effect = _effect.get(), onError = _onError] {
                                 if (effect->status() == QSoundEffect::Error && onError)
                                     onError(QStringLiteral("cannot load ") + effect->source().toString());
                             });
            _effect->setSource(QUrl(_source));
        }
        // A failed effect is kept, so later calls report the error here instead of loading again.
        if (_effect->status() == QSoundEffect::Error)
            return QStringLiteral("cannot load ") + _source;
        // Played as soon as the sound has loaded when it is still loading.
        _effect->play();
        return {};
    }

private:
    QString _source;
    void (*_onError)(const QString &);
    std::unique_ptr<QSoundEffect> _effect;
};

AlertSoundPlayer *make(const QString &source, void (*onError)(const QString &))
{
    return new QtAlertSound(source, onError);
}

} // namespace
} // namespace orlumo

ORLUMO_MODULE_EXPORT const void *orlumoModuleTable()
{
    // Static, so the returned pointer stays valid after the call.
    static const orlumo::AlertSoundModule table{sizeof(orlumo::AlertSoundModule), &orlumo::make};
    return &table;
}
