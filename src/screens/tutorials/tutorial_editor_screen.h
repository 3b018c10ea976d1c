#pragma once
// The one page on which tutorials, news items and announcements are written and changed: a title, a
// category, the text and images. Saving checks the announcement and news rules, then sends the record
// to the server through the tutorial service; the page closes when the server accepted it.

#include "screens/tutorials/tutorial_screen_env.h"
#include "state/tutorial_editor_rules.h"
#include "utils/cancel_token.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orlumo {

class CustomTitleBar;
class ModalOverlay;
class TextLabel;

class TutorialEditorScreen : public QWidget {
    Q_OBJECT
public:
    TutorialEditorScreen(TutorialScreenEnv env, std::shared_ptr<Tutorial> tutorial = nullptr,
                         std::optional<QString> presetCategory = std::nullopt, QWidget *parent = nullptr);
    ~TutorialEditorScreen() override;

    bool isEditing() const { return _tutorial != nullptr; }
    QStringList images() const { return _images; }
    std::optional<QString> selectedCategory() const { return _selectedCategory; }
    TutorialEditorInput input() const;
    bool isSaving() const { return _saving; }
    // Adds an image location as the chooser would.
    void appendImage(const QString &location);
    // Asks, then removes the image at index.
    void removeImage(int index);
    // Opens the add-image dialog.
    void addImage();

    static QCoro::Task<> saveTutorial(QPointer<TutorialEditorScreen> self);
    // Stops a save that waits on the server (the cancel button, Escape); the input stays.
    void cancelSave();
    // What the waiting bar says; empty while nothing waits.
    QString waitingText() const;
    // Whether the person changed anything since the page opened (or since its last save).
    bool hasUnsavedInput() const;
    // The back button: asks first when there is unsaved input, as the company editor does.
    void askBeforeLeaving();

private:
    void rebuildCategories();
    void rebuildImages();
    void onContentChanged();
    void showFieldError(TutorialSaveBlock block);
    // Shows the waiting bar with text, or hides it for an empty text; the form waits with it.
    void setWaiting(const QString &text);

    TutorialScreenEnv _env;
    std::shared_ptr<Tutorial> _tutorial;
    std::optional<QString> _selectedCategory;
    std::optional<QString> _keptCategory;
    QStringList _images;
    bool _saving = false;
    bool _cancelled = false;
    bool _asking = false;
    TutorialEditorInput _opened;
    bool _categoryChosen = false;
    // The id the first try of a new tutorial sent: a try again names the same one, so the server
    // keeps one tutorial however many times the reply was lost.
    QString _newId;
    CancelToken _cancel;
    QWidget *_form = nullptr;
    QPushButton *_saveButton = nullptr;
    QWidget *_savingBar = nullptr;
    TextLabel *_savingText = nullptr;
    QPushButton *_cancelSave = nullptr;
    CustomTitleBar *_titleBar = nullptr;
    QLineEdit *_title = nullptr;
    TextLabel *_titleError = nullptr;
    QComboBox *_category = nullptr;
    QWidget *_categoryLoading = nullptr;
    QPlainTextEdit *_content = nullptr;
    TextLabel *_contentError = nullptr;
    TextLabel *_counter = nullptr;
    QWidget *_note = nullptr;
    TextLabel *_imagesHeading = nullptr;
    QWidget *_imagesArea = nullptr;
    QGridLayout *_grid = nullptr;
    int _gridColumns = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static int columnsFor(int width);
};

} // namespace orlumo
