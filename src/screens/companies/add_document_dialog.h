#pragma once

#include "kovra/value.h"
#include "widgets/dialog_overlay.h"

#include <QDate>

#include <functional>
#include <optional>

class QLabel;

namespace orlumo {

class CustomTextField;

// Asks for a worker document: a name (required), a number and an optional expiry date. "Add" hands
// {name, number, expiryDate} to onDocumentAdded and closes; an empty name keeps it open.
class AddDocumentDialog : public DialogOverlay {
    Q_OBJECT
public:
    AddDocumentDialog(QWidget *anyWidgetInWindow, std::function<void(kovra::Value::Map)> onDocumentAdded);

    std::optional<QDate> expiry() const { return _expiry; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void add();
    void showExpiry();
    void pickExpiry();

    std::function<void(kovra::Value::Map)> _onDocumentAdded;
    CustomTextField *_name;
    CustomTextField *_number;
    QWidget *_dateBox;
    QLabel *_dateText;
    std::optional<QDate> _expiry;
};

} // namespace orlumo
