#pragma once
// Which companies a write of the record store touched, for the followers that keep something of each
// company (the duplicate checks' index, the company list): they take those companies anew instead of
// reading the whole store again.

#include "kovra/kovra.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace orlumo {

class Company;
class DatabaseService;

class CompanyWrites : public QObject {
    Q_OBJECT
public:
    // The notices of store db, made on first use.
    static CompanyWrites &of(DatabaseService &db);

    // The stored company under a key of the company box (archived included); nothing when there is none
    // or the boxes are not open.
    std::shared_ptr<Company> companyAt(const kovra::Key &key) const { return _lookup ? _lookup(key) : nullptr; }
    void setLookup(std::function<std::shared_ptr<Company>(const kovra::Key &)> lookup) { _lookup = std::move(lookup); }

signals:
    // After a write of companies, before the store's recordsChanged: the keys of the companies written,
    // added or removed. everything: the company box as a whole may differ (an opening, a restore, a
    // clear), and keys says nothing.
    void written(const std::vector<kovra::Key> &keys, bool everything);

private:
    using QObject::QObject;
    std::function<std::shared_ptr<Company>(const kovra::Key &)> _lookup;
};

} // namespace orlumo
