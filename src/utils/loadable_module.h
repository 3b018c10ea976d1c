#pragma once

#include <QString>

#include <cstddef>

namespace orlumo {

// Work that needs large libraries of its own (drawing PDFs with Pango and Cairo, reading them for the
// printer with poppler, the alert sound with Qt Multimedia) is built as modules loaded the first time
// that work is asked for: linked into the program, their fifty libraries cost every start some 30 ms
// before main() runs. A module exports one function, "orlumoModuleTable", giving a table of its
// functions whose first member is the table's size.
//
// The table of module, or nullptr with *error saying why (error may be null). Loaded once and kept for
// the process; safe from any thread.
const void *loadModuleTable(const char *module, std::size_t tableSize, QString *error);

template <typename Table> const Table *loadModule(const char *module, QString *error = nullptr)
{
    return static_cast<const Table *>(loadModuleTable(module, sizeof(Table), error));
}

} // namespace orlumo

// The one symbol a module exports.
#define ORLUMO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
