/*
 * Finds a module's shared library, asks it for its function table and keeps the outcome for the
 * life of the process. loadModuleTable() looks in its map first and calls load() for a name it has
 * not met; load() walks the folders of moduleFolders() and takes the first table it gets. One
 * mutex covers the map and the loading, so a second thread waits instead of loading again.
 */
#include "utils/loadable_module.h"

#include "utils/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <map>
#include <mutex>
#include <string>

namespace orlumo {

namespace {

// Either table is set and error is empty, or table is null and error says why.
struct Loaded {
    const void *table = nullptr;
    QString error;
};

// Beside the program first (an installed copy), then where this build put them (tests and tools).
QStringList moduleFolders()
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/modules");
#ifdef ORLUMO_MODULE_DIR
    folders << QStringLiteral(ORLUMO_MODULE_DIR);
#endif
    return folders;
}

Loaded load(const char *module)
{
    QStringList tried;
    for (const QString &folder : moduleFolders()) {
        const QString path = QDir(folder).filePath(QStringLiteral("lib%1.so").arg(QLatin1String(module)));
        if (!QFile::exists(path))
            continue;
        // QLibrary does not unload when destroyed, so the table stays valid after this local
        // object is gone.
        QLibrary library(path);
        using TableFunction = const void *(*)();
        const auto table = reinterpret_cast<TableFunction>(library.resolve("orlumoModuleTable"));
        if (!table) {
            tried << library.errorString();
            // A broken copy in one folder does not stop the search in the next.
            continue;
        }
        if (const void *t = table())
            return {t, {}};
        tried << QStringLiteral("%1 gives no table").arg(path);
    }
    // Nothing was tried when no folder holds the file, so the message lists the folders instead.
    if (tried.isEmpty())
        tried << QStringLiteral("lib%1.so is in none of %2").arg(QLatin1String(module), moduleFolders().join(u", "));
    return {nullptr, tried.join(u"; ")};
}

} // namespace

const void *loadModuleTable(const char *module, std::size_t tableSize, QString *error)
{
    static std::mutex guard;
    static std::map<std::string, Loaded> loaded; // a failure too: it is not tried again
    const std::lock_guard<std::mutex> lock(guard);
    auto it = loaded.find(module);
    if (it == loaded.end()) {
        it = loaded.emplace(module, load(module)).first;
        if (!it->second.table)
            qCWarning(lcApp).noquote() << QStringLiteral("module %1 not loaded: %2").arg(QLatin1String(module), it->second.error);
    }
    // Another build's module: its table is not the one this program knows.
    if (it->second.table && *static_cast<const std::size_t *>(it->second.table) != tableSize) {
        if (error)
            *error = QStringLiteral("lib%1.so is from another build").arg(QLatin1String(module));
        return nullptr;
    }
    // Success writes an empty text here and so clears an older message of the caller's.
    if (error)
        *error = it->second.error;
    return it->second.table;
}

} // namespace orlumo
