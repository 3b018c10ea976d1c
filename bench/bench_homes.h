#pragma once

// What several benchmarks do to set up a home and read the application's own measures.
#include "kovra/kovra.h"
#include "models/company.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace orlumo::benchhomes {

// Copies every file under from (hidden ones too) to the same place under to.
inline void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

// The steady clock in ms, comparable with the moments the application writes (ORLUMO_MEASURE).
inline double steadyMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The "name value" lines the application writes to its ORLUMO_MEASURE file.
inline std::map<QString, double> readMeasures(const QString &file)
{
    std::map<QString, double> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            out[QString::fromUtf8(parts[0])] = parts[1].toDouble();
    }
    return out;
}

// Writes count companies under keys 0.. into the box, 500 to a write.
inline void putCompanies(kovra::KovraImpl &engine, const QString &boxName, int count,
                         const std::function<std::shared_ptr<Company>(int)> &companyOf)
{
    std::vector<std::pair<kovra::Key, kovra::Value>> batch;
    for (int i = 0; i < count; ++i) {
        batch.emplace_back(i, kovra::Value(companyOf(i)));
        if (batch.size() == 500 || i + 1 == count) {
            engine.box<Company>(boxName).impl()->putAll(batch);
            batch.clear();
        }
    }
}

} // namespace orlumo::benchhomes
