#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QHBoxLayout;

namespace orlumo {

class CustomTitleBar;
class DashboardSectionHost;
class DashboardSidebar;
class DashboardBottomBar;

// The signed-in user's screen: one of nine sections at a time, chosen by index (0 home,
// 1 companies, 2 tasks, 3 accounts, 4 due dates, 5 tutorials, 6 settings, 7 assistant, 8 chat),
// under a title bar with the section's title, a back chevron, the help chip, the bell, the
// language toggle and the theme switch. At 600 pixels of width and more a side bar of sections
// stands at the start side; below that a floating bottom bar and a short toast naming the
// chosen section. Only the shown section exists: switching builds the new one afresh.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideBreakpoint = 600;
    static constexpr int sidebarWidth = 280;
    static constexpr int bottomBarHeight = 68;
    static constexpr qint64 toastMs = 2000;
    static constexpr qint64 exitWindowMs = 2000;
    static constexpr int switchMs = 400;

    explicit DashboardPage(QWidget *parent = nullptr);
    ~DashboardPage() override;

    int selectedIndex() const { return _selectedIndex; }
    void setSelectedIndex(int index);
    bool isNarrow() const { return width() < wideBreakpoint; }

    QWidget *currentSection() const;
    QString currentSectionKey() const { return _sectionKey; }
    std::optional<QString> sectionToast() const { return _sectionToast; }
    CustomTitleBar *titleBar() const { return _titleBar; }
    QWidget *sidebar() const;
    QWidget *bottomBar() const;
    int activeNotificationsCount() const { return _activeCount; }

    // Opens the tutorials section afresh at category (the home page's way there).
    void openTutorialsCategory(const QString &category);
    // One back attempt; true when the application is to be closed.
    bool handleBackPress(bool isNarrow);
    // Shows name in the toast for 2 seconds.
    void showSectionName(const QString &name);

signals:
    void selectedIndexChanged(int index);
    // A back attempt decided that the application closes.
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void rebuildSection();
    void applyLayout();
    void refreshTexts();
    void refreshBell();
    QCoro::Task<> refreshBellWhenCounted();
    void placeToast();
    void backAttempt();

    int _selectedIndex = 0;
    std::optional<QString> _sectionToast;
    std::optional<qint64> _lastBackPressAtMs;
    std::optional<QString> _tutorialsCategory;
    int _tutorialsOpenCount = 0;
    QString _sectionKey;
    int _activeCount = 0;
    bool _bellWaiting = false;

    CustomTitleBar *_titleBar = nullptr;
    QWidget *_bell = nullptr;
    QWidget *_body = nullptr;
    DashboardSidebar *_sidebar = nullptr;
    DashboardSectionHost *_host = nullptr;
    QWidget *_bottomArea = nullptr;
    DashboardBottomBar *_bottomBar = nullptr;
    QLabel *_toast = nullptr;
};

} // namespace orlumo
