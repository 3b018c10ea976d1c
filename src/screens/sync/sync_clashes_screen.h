#pragma once

#include <QWidget>

class QVBoxLayout;

namespace orlumo {

class CustomTitleBar;
class DatabaseService;
class SyncClashList;

// The clash list: each value a person saved that did not stand, with the value that did, when and
// where, and one action to put it back (or to let it go).
class SyncClashesScreen final : public QWidget {
    Q_OBJECT
public:
    SyncClashesScreen(SyncClashList &list, DatabaseService &db, QWidget *parent = nullptr);

private:
    void rebuild();

    SyncClashList &_list;
    DatabaseService &_db;
    CustomTitleBar *_titleBar = nullptr;
    QVBoxLayout *_column = nullptr;
};

} // namespace orlumo
