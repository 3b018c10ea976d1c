#pragma once
// The chat admin panel's general chat settings. The office server has no place that keeps them, so
// the dialog saves nothing and says so: its switches and limits start from the defaults at every
// opening and only show what they would be.

#include "widgets/dialog_overlay.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace orlumo {

class ChatSettingsDialog : public DialogOverlay {
    Q_OBJECT
public:
    explicit ChatSettingsDialog(QWidget *anyWidgetInWindow);

    QCheckBox *privateChat() const { return _private; }
    QSlider *messageLength() const { return _length; }
    QSlider *messagesPerMinute() const { return _perMinute; }

private:
    void updateLabels();

    QCheckBox *_private = nullptr;
    QCheckBox *_files = nullptr;
    QCheckBox *_voice = nullptr;
    QSlider *_length = nullptr;
    QSlider *_perMinute = nullptr;
    QLabel *_lengthLabel = nullptr;
    QLabel *_perMinuteLabel = nullptr;
};

} // namespace orlumo
