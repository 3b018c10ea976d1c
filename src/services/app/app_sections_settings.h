#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace orlumo {

class SettingsStore;

// One optional part of the interface the user may hide.
struct AppSection {
    QString key;         // "companies"
    QString settingsKey; // "show_companies_section"
    QString labelAr;
    QString labelEn;
};

using SectionFlags = QList<std::pair<QString, bool>>;

// Reads and writes the five "show_*_section" flags; a flag never written reads as shown.
class AppSectionsSettings {
public:
    static const QString companies, tasks, accounts, tutorials, announcements;
    // The five sections in their fixed order.
    static const QList<AppSection> &sections();

    explicit AppSectionsSettings(SettingsStore &settings) : _settings(settings) {}

    bool isCompaniesVisible() const { return isVisible(companies); }
    bool isTasksVisible() const { return isVisible(tasks); }
    bool isAccountsVisible() const { return isVisible(accounts); }
    bool isTutorialsVisible() const { return isVisible(tutorials); }
    bool isAnnouncementsVisible() const { return isVisible(announcements); }

    // Each returns false when the settings file could not be written.
    bool setCompaniesVisible(bool visible) { return setVisible(companies, visible); }
    bool setTasksVisible(bool visible) { return setVisible(tasks, visible); }
    bool setAccountsVisible(bool visible) { return setVisible(accounts, visible); }
    bool setTutorialsVisible(bool visible) { return setVisible(tutorials, visible); }
    bool setAnnouncementsVisible(bool visible) { return setVisible(announcements, visible); }

    // Section key -> flag, in the fixed order.
    SectionFlags getAllSettings() const;

    // By section key; an unknown key reads as shown and is never written.
    bool isVisible(const QString &sectionKey) const;
    bool setVisible(const QString &sectionKey, bool visible);

private:
    SettingsStore &_settings;
};

} // namespace orlumo
