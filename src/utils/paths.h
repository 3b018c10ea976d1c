#pragma once

#include <QString>

namespace orlumo {

// The application's three folders. With ORLUMO_HOME set (tests, portable runs) all
// of them live under that one folder; each is created when first asked for.
class Paths {
public:
    static Paths fromEnvironment();
    // Everything under home: home/support, home/documents, home/tmp.
    explicit Paths(const QString &home);

    QString applicationSupport() const;
    QString documents() const;
    // Owner-only; outside ORLUMO_HOME a folder of this user's own below the system's temporary folder.
    // Throws PrivateFileError when none can be made.
    QString temporary() const;
    QString home() const { return _home; }

    // Makes the folder and its missing parents owner-only; an existing folder keeps its rights.
    static QString ensure(const QString &dir);

private:
    Paths() = default;

    QString _home;
    QString _support;
    QString _documents;
    QString _temporary;
    QString _temporaryBase; // the system's temporary folder, when the private one is made below it
};

} // namespace orlumo
