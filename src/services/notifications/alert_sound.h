#pragma once

#include <QString>

#include <cstddef>

namespace orlumo {

// Plays the alert sound. The application plays it through Qt Multimedia; tests record the plays.
class AlertSoundPlayer {
public:
    virtual ~AlertSoundPlayer() = default;
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;
    // Starts the sound from its beginning; returns an error text when it cannot play.
    virtual QString play() = 0;
};

// What the "alert_sound" module gives (Qt Multimedia and the sound system's libraries live there).
struct AlertSoundModule {
    std::size_t size = sizeof(AlertSoundModule);
    // A player of the sound at source (a URL), made on the window thread; a sound that cannot be loaded
    // is told to onError as well as to play()'s caller.
    AlertSoundPlayer *(*make)(const QString &source, void (*onError)(const QString &error)) = nullptr;
};

} // namespace orlumo
