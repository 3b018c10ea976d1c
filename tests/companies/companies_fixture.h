#pragma once
// A fresh record store with a switchable write right, and helpers to build companies and entries.

#include "kovra/kovra.h"
#include "models/company.h"
#include "services/records/database_service.h"
#include "support/fixture.h"
#include "support/record_store.h"
#include "support/shown_window.h"

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <memory>

namespace orlumo::test {

class CompaniesTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a new company through the store (stamped like a user's add).
    std::shared_ptr<Company> store(const QString &name, const QString &ownerId = {}, MapList workers = {});
    // The stored companies, archived ones included, as their map forms without sync fields.
    std::vector<kovra::Value::Map> storedMaps() const;
    static kovra::Value::Map contentOf(const Company &company);

    SwitchableWriteRight writeRight;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
};

// A shown window on the store, in the given language and look, for screen tests.
class CompanyScreenTest : public ShownWindowTest<CompaniesTest> {
protected:
    // Types text into a line edit as a user would (replacing what is there).
    static void typeInto(QLineEdit *edit, const QString &text);
    static void click(QWidget *w);
};

} // namespace orlumo::test
