/*
 * Lets tests work the company list and the editor by field name, as a person would with mouse and
 * keyboard. A test opens a page, types into its cards, saves, and then reads the message and the
 * store. The helpers that open, pick or save call flush() after their clicks, so the widgets are
 * up to date when they return; type() and typeOwner() do not.
 */
#pragma once
// The company list and the editor on the test window, with the steps a user takes in them.

#include "companies_fixture.h"

#include "screens/companies/companies_screen.h"
#include "screens/companies/company_editor_parts.h"
#include "screens/companies/add_edit_company_screen.h"
#include "widgets/custom_text_field.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace orlumo::test {

class EditorFixture : public CompanyScreenTest {
protected:
    CompaniesScreen *openList()
    {
        auto *screen = new CompaniesScreen(*db, ctx(), window());
        screen->setGeometry(window()->rect());
        screen->show();
        flush();
        return screen;
    }
    AddEditCompanyScreen *editor() const { return window()->findChild<AddEditCompanyScreen *>(); }
    AddEditCompanyScreen *openEditor(std::shared_ptr<Company> company = nullptr)
    {
        auto *page = new AddEditCompanyScreen(*db, std::move(company));
        pushPage(window(), page);
        flush();
        return page;
    }
    // Entry cards in the order they are shown (their numbers).
    QList<EntryCard *> cards(const QString &name) const
    {
        QList<EntryCard *> out;
        for (EntryCard *c : findAll<EntryCard>(name))
            if (!c->isHidden()) // cards of a closed section count too
                out << c;
        // The order in which widgets are found need not be the order on the page, so the card
        // numbers decide it.
        std::sort(out.begin(), out.end(), [](EntryCard *a, EntryCard *b) { return a->number() < b->number(); });
        return out;
    }
    static QLineEdit *input(QWidget *card, const QString &field)
    {
        auto *f = card->findChild<CustomTextField *>(field);
        return f ? f->lineEdit() : nullptr;
    }
    void type(QWidget *card, const QString &field, const QString &text)
    {
        QLineEdit *edit = input(card, field);
        // A failed ASSERT ends only this helper; the calling test goes on.
        ASSERT_TRUE(edit) << field.toStdString();
        typeInto(edit, text);
    }
    void typeOwner(const QString &field, const QString &text) { typeInto(find<QLineEdit>(field + "Input"), text); }
    void pickDate(QWidget *tileOrBox, const QString &typed)
    {
        // The picker has to be open before its field can be found, hence the flush.
        click(tileOrBox);
        flush();
        auto *text = find<QLineEdit>("datePickerText");
        ASSERT_TRUE(text);
        typeInto(text, typed);
        click(find<QPushButton>("datePickerConfirm"));
        flush();
    }
    QString takeSnack() const
    {
        SnackHost *host = SnackHost::of(window());
        // The text is read before the message is dismissed, so a later call does not read the same
        // one again.
        const QString text = host->currentText();
        host->dismissCurrent();
        return text;
    }
    void save()
    {
        click(find<QPushButton>("saveCompanyButton"));
        flush();
    }
};

} // namespace orlumo::test
