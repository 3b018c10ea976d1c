#pragma once
// A fresh record store with a switchable write right, and helpers to build companies and entries.

#include "kovra/box/kovra_impl.h"
#include "models/company.h"
#include "services/database_service.h"
#include "support/fixture.h"

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <memory>

namespace orlumo::test {

class SwitchableWriteRight : public WriteRight {
public:
    bool allowed = true;
    bool canEdit() const override { return allowed; }
};

// Builds a map from alternating keys and values: entry({"name", "Ali", "iqama", "123"}).
kovra::Value::Map entry(std::initializer_list<std::pair<const char *, kovra::Value>> pairs);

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
class CompanyScreenTest : public CompaniesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void useLanguage(const QString &code);
    void useDarkLook(bool dark);
    QWidget *window() const { return _window.get(); }
    template <typename T> T *find(const QString &name) const { return _window->findChild<T *>(name); }
    template <typename T> QList<T *> findAll(const QString &name) const { return _window->findChildren<T *>(name); }
    static void flush();
    // Types text into a line edit as a user would (replacing what is there).
    static void typeInto(QLineEdit *edit, const QString &text);
    static void click(QWidget *w);

private:
    std::unique_ptr<QWidget> _window;
};

} // namespace orlumo::test
