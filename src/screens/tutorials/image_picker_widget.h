#pragma once
// The image chooser of the editor's add-image dialog: one image file from disk, at most 5 MB,
// previewed and reported to the owner as its location in the tutorial image folder. Arabic only.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace orlumo {

class ImagePickerWidget : public QWidget {
    Q_OBJECT
public:
    explicit ImagePickerWidget(std::function<void(std::optional<QString>)> onImageSelected, QWidget *parent = nullptr);

    std::optional<QString> selectedImagePath() const { return _selectedImagePath; }
    // Opens the image dialog; the choice arrives later.
    void pickImage();
    // What a chosen file leads to (also the dialog's answer): a copy in the image folder once the file
    // decodes as a picture, which is checked off the window thread; the outcome comes later.
    void onPicked(const QStringList &files);
    // A chosen file is being checked.
    bool isChecking() const { return _checking; }
    void removeImage();

private:
    void rebuildBox();
    void accept(const QString &location);
    static QCoro::Task<> check(QPointer<ImagePickerWidget> self, QString path);

    std::function<void(std::optional<QString>)> _onImageSelected;
    std::optional<QString> _selectedImagePath;
    QWidget *_box = nullptr;
    QVBoxLayout *_boxLayout = nullptr;
    QPushButton *_remove = nullptr;
    bool _checking = false;
};

} // namespace orlumo
