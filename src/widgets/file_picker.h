#pragma once

#include <QStringList>

#include <functional>

class QWidget;

namespace orlumo {

// Where the user picks files to attach; tests install one that answers without a dialog.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Asks for any number of files of any type and returns at once. onPicked gets their full paths in
    // the order the dialog gives them, or an empty list when the user cancels; it is not called when
    // anchor's window goes away first.
    virtual void pickFiles(QWidget *anchor, std::function<void(QStringList)> onPicked) = 0;
    // Asks for one image file (.bmp, .gif, .jpeg, .jpg, .png); onPicked as above. The file dialog by default.
    virtual void pickImage(QWidget *anchor, std::function<void(QStringList)> onPicked);

    // The installed picker; the system's file dialog when none is installed.
    static FilePicker &instance();
    // nullptr returns to the file dialog.
    static void setInstance(FilePicker *picker);
};

// The system's file-open dialog, window-modal, without a nested event loop.
class DialogFilePicker final : public FilePicker {
public:
    void pickFiles(QWidget *anchor, std::function<void(QStringList)> onPicked) override;
};

} // namespace orlumo
