#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace orlumo {

// The floating card at the top of the home page while an update is pending: status line, "View"
// and a close button.
class UpdateToast : public QWidget {
    Q_OBJECT
public:
    explicit UpdateToast(QWidget *parent = nullptr);
    void setStatus(const QString &line);

signals:
    void viewClicked();
    void closeClicked();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *_status;
    QPushButton *_view;
};

// The strip at the bottom once the toast is gone: status line, "Details" and the action button.
class UpdateStrip : public QWidget {
    Q_OBJECT
public:
    enum class Action { InProgress, Install, Open };

    explicit UpdateStrip(QWidget *parent = nullptr);
    void setStatus(const QString &line, Action action);
    Action action() const { return _action; }

signals:
    void detailsClicked();
    void actionClicked();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Action _action = Action::Open;
    QLabel *_status;
    QPushButton *_details;
    QPushButton *_button;
};

// The body of the update's details sheet: heading with the version, the notes when there are any,
// and one full-width button that runs onPress.
QWidget *buildUpdateDetails(const QString &version, const QString &notes, bool ready, bool enabled,
                            std::function<void()> onPress);

} // namespace orlumo
