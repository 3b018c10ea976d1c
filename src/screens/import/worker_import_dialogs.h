#pragma once
// The worker import's windows: the guide sheet that offers the two ways in, the dialog that takes
// pasted text, the dialog that assigns file columns to the import fields, and the reading progress.
// Each returns at once and reports its outcome through a callback when it closes.

#include "services/import/worker_import_service.h"
#include "widgets/dialog_overlay.h"

#include <functional>
#include <optional>

class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace orlumo {

class SheetOverlay;

// The guide sheet; onChoice gets "file", "paste", or an empty text when the sheet was dismissed.
SheetOverlay *showImportGuideSheet(QWidget *anyWidgetInWindow, std::function<void(QString)> onChoice);

// Asks for pasted text; gives it on "Parse text", nothing on cancel or a tap outside.
class WorkerPasteDialog : public DialogOverlay {
    Q_OBJECT
public:
    WorkerPasteDialog(QWidget *anyWidgetInWindow, std::function<void(std::optional<QString>)> onResult);

protected:
    void layoutPanel(const QRect &area) override;

private:
    QPlainTextEdit *_text;
};

// The label of an import field in the mapping dialog.
QString importFieldLabel(const QString &field);
// A column's choice: "3. Phone", or "3. Column 3" for an empty header.
QString importColumnChoice(int column, const QString &header);

// Lets the user assign a file column to each import field, starting from the data's mapping. Gives
// the chosen mapping on "Import" (enabled only while the name has a column), nothing otherwise.
class WorkerImportMappingDialog : public DialogOverlay {
    Q_OBJECT
public:
    WorkerImportMappingDialog(QWidget *anyWidgetInWindow, const WorkerImportData &data,
                              std::function<void(std::optional<WorkerImportMapping>)> onResult);

    const WorkerImportMapping &mapping() const { return _mapping; }

protected:
    void layoutPanel(const QRect &area) override;

private:
    void refresh();

    WorkerImportMapping _mapping;
    QList<QComboBox *> _choices;
    QPushButton *_import;
};

// "Reading the file..." with a bar that follows the reader's percent; closed by its owner.
class ImportProgressDialog : public DialogOverlay {
    Q_OBJECT
public:
    explicit ImportProgressDialog(QWidget *anyWidgetInWindow);
    void setPercent(int percent);

protected:
    // Only its owner closes it: the reading goes on whatever the user presses.
    void dismiss() override {}

private:
    QProgressBar *_bar;
};

} // namespace orlumo
