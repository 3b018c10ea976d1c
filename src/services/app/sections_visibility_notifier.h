#pragma once

#include "services/app/app_sections_settings.h"
#include "utils/installed.h"

#include <QObject>

namespace orlumo {

class AppContext;
class AppLocalizations;

// The five section flags of the running application. A change is in memory at once,
// stored next, and announced once the store has been written.
class SectionsVisibilityNotifier : public QObject, public InstalledInstance<SectionsVisibilityNotifier> {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
public:
    explicit SectionsVisibilityNotifier(AppContext &ctx, QObject *parent = nullptr);

    void loadSettings();
    bool isLoading() const { return _loading; }

    // Section key -> flag, in the fixed order.
    SectionFlags sections() const { return _flags; }
    bool isVisible(const QString &sectionKey) const;
    bool showCompanies() const { return isVisible(AppSectionsSettings::companies); }
    bool showTasks() const { return isVisible(AppSectionsSettings::tasks); }
    bool showAccounts() const { return isVisible(AppSectionsSettings::accounts); }
    bool showTutorials() const { return isVisible(AppSectionsSettings::tutorials); }
    bool showAnnouncements() const { return isVisible(AppSectionsSettings::announcements); }

    // The label in the language of texts; any other key comes back unchanged.
    static QString getSectionLabel(const QString &sectionKey, const AppLocalizations &texts);

    // Sets one section's flag; a key outside the five changes, stores and announces nothing.
    void toggleSection(const QString &sectionKey, bool visible);
    void setCompaniesVisible(bool visible) { toggleSection(AppSectionsSettings::companies, visible); }
    void setTasksVisible(bool visible) { toggleSection(AppSectionsSettings::tasks, visible); }
    void setAccountsVisible(bool visible) { toggleSection(AppSectionsSettings::accounts, visible); }
    void setTutorialsVisible(bool visible) { toggleSection(AppSectionsSettings::tutorials, visible); }
    void setAnnouncementsVisible(bool visible) { toggleSection(AppSectionsSettings::announcements, visible); }

signals:
    void changed();

private:
    AppSectionsSettings _store;
    SectionFlags _flags;
    bool _loading = true;
};

} // namespace orlumo
