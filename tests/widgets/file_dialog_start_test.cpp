// Where the file dialogs open: the documents folder, whatever folder the program was started from
// (a source tree, when started from one), for attachments, restore files and saved copies.
#include "widget_fixture.h"

#include "support/run_task.h"
#include "utils/app_context.h"
#include "widgets/file_picker.h"
#include "widgets/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Moves the process into a folder of its own that is not the documents folder, so a dialog that
// simply opened in the current folder would be caught.
class FileDialogStartTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // Remembered before the change, since the current folder belongs to the whole process and
        // TearDown has to give it back to later tests.
        _started = QDir::currentPath();
        // Created first, because setCurrent() fails on a folder that does not exist and the
        // process would stay where it was.
        QDir().mkpath(home() + QStringLiteral("/source-tree"));
        QDir::setCurrent(home() + QStringLiteral("/source-tree"));
    }
    void TearDown() override
    {
        QDir::setCurrent(_started);
        WidgetTest::TearDown();
    }
    // Waits, as the dialog may open after the call that asks for it. Returns null if the wait runs
    // out, so callers assert the result before using it.
    QFileDialog *openDialog(const QString &name)
    {
        QFileDialog *found = nullptr;
        waitUntil([&] { return (found = window()->findChild<QFileDialog *>(name)) != nullptr; });
        return found;
    }

private:
    QString _started;
};

TEST_F(FileDialogStartTest, PickersAndTheSaveDialogStartInTheDocumentsFolder)
{
    // Brought to the form absolutePath() gives, because the dialogs' folders are compared with it
    // as text.
    const QString documents = QDir(AppContext::current().paths().documents()).absolutePath();
    DialogFilePicker picker;
    const struct {
        const char *name;
        std::function<void(std::function<void(QStringList)>)> open;
    } pickers[] = {
        {"attachmentFileDialog", [&](auto done) { picker.pickFiles(window(), done); }},
        {"imageFileDialog", [&](auto done) { picker.pickImage(window(), done); }},
    };
    for (const auto &p : pickers) {
        SCOPED_TRACE(p.name);
        bool answered = false;
        p.open([&](QStringList files) {
            answered = true;
            EXPECT_TRUE(files.isEmpty());
        });
        QFileDialog *dialog = openDialog(QString::fromLatin1(p.name));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->directory().absolutePath(), documents);
        dialog->reject();
        // Rejecting has to answer at once, with an empty list. The callback refers to a local of
        // this round and must not run after it.
        EXPECT_TRUE(answered);
        flushDeletes();
    }

    // A copy saved where the person chooses is offered in the documents folder under its name.
    auto asking = saveFileDialogOver(window())(QStringLiteral("حفظ النسخة الاحتياطية الشاملة"),
                                               QStringLiteral("orlumo_backup_2026-3-5.zip"), {QStringLiteral("zip")});
    // Two levels of optional: the outer one says whether the dialog has answered, the inner one is
    // empty when it was cancelled. It is shared, so the coroutine can still write to it if a
    // failed assertion ends the test early.
    auto result = std::make_shared<std::optional<std::optional<QString>>>();
    // The task and the result are parameters, not captures: parameters live in the coroutine's
    // frame, while captures would die with this temporary lambda at the end of the statement.
    [](QCoro::Task<std::optional<QString>> t, auto r) -> QCoro::Task<> {
        *r = co_await std::move(t);
    }(std::move(asking), result);
    QFileDialog *save = openDialog(QStringLiteral("saveFileDialog"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->directory().absolutePath(), documents);
    // Stops here on an empty list, on which first() must not be called.
    ASSERT_FALSE(save->selectedFiles().isEmpty());
    EXPECT_EQ(save->selectedFiles().first(), documents + QStringLiteral("/orlumo_backup_2026-3-5.zip"));
    save->reject();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(result->value().has_value());
}

} // namespace
