#pragma once
// Account tests over a real record store, with the window the forms and the accounts section live in.

#include "../pdf/pdf_tools.h"
#include "../services/database_fixture.h"

#include "models/account_model.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <vector>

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

    // A form page pushed over the window at that width.
    template <typename Page> Page *openPage(std::shared_ptr<AccountModel> account, int width)
    {
        window()->resize(width, 900);
        auto *page = new Page(std::move(account));
        pushPage(page);
        return page;
    }
    void pushPage(QWidget *page);
    // A new form of that kind with two amounts typed into its first row: the texts and colours its
    // three totals then show. The form is closed again.
    struct Figure {
        QString text;
        QColor ink;
    };
    template <typename Page>
    std::vector<Figure> totalsAfterTyping(const QString &firstField, const char *first, const QString &secondField,
                                          const char *second, const QStringList &totals)
    {
        Page *page = openPage<Page>(nullptr, 800);
        type(inRow<QWidget>(0, firstField), QString::fromUtf8(first));
        type(inRow<QWidget>(0, secondField), QString::fromUtf8(second));
        std::vector<Figure> out;
        for (const QString &name : totals)
            out.push_back({find<QLabel>(name)->text(), inkOf(find<QLabel>(name))});
        closePage(page);
        flush();
        return out;
    }
    bool pageOpen();
    // The item rows (table rows or cards) on screen, and a control inside one of them.
    QList<QFrame *> rows() { return findAll<QFrame>(QStringLiteral("itemRow")); }
    template <typename T> T *inRow(int row, const QString &name) { return rows().at(row)->findChild<T *>(name); }
    void click(QWidget *w);
    QString shown(const char *labelName) const;
    // The colour a control's text is drawn in.
    static QColor inkOf(QWidget *w);
    // Close enough to a wanted colour (antialiased edges aside).
    static bool sameColour(const QColor &a, const QColor &b);
    // Types text into a field as a keyboard would, Arabic included.
    static void type(QWidget *field, const QString &text);
    void flush();
    void useLanguage(bool arabic);
    void useDarkLook(bool dark);

private:
    std::unique_ptr<QWidget> _window;
};

} // namespace orlumo::test
