#pragma once
// Account tests over a real record store, with the window the forms and the accounts section live in.

#include "../pdf/pdf_tools.h"
#include "../services/database_fixture.h"

#include "models/account_model.h"

#include <QWidget>

#include <memory>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace orlumo::test {

class AccountsTest : public DatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A stored account; items in the box's own encoding.
    std::shared_ptr<AccountModel> storeAccount(const QString &name, double due, double paid, MapList items = {},
                                               std::optional<bool> daily = std::nullopt,
                                               QDateTime dueDate = QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
    std::shared_ptr<AccountModel> stored(const QString &name) const;
    kovra::DateTime at(int y, int m, int d, int h = 0, int min = 0) const;

    // The test window (800 x 600 unless resized), shown.
    QWidget *window();
    template <typename T> T *find(const QString &name) const { return _window->findChild<T *>(name); }
    template <typename T> QList<T *> findAll(const QString &name) const
    {
        QList<T *> out;
        for (T *w : _window->findChildren<T *>(name))
            if (w->isVisibleTo(_window.get()))
                out << w;
        return out;
    }
    QString snackText() const;
    void flush();
    void useLanguage(bool arabic);
    void useDarkLook(bool dark);

private:
    std::unique_ptr<QWidget> _window;
};

} // namespace orlumo::test
