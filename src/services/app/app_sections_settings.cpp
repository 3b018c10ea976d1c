/*
 * Ties each section the user may hide to its settings key and its two labels, and reads or writes
 * its flag in the settings store. Every lookup goes through one fixed table, and the named getters
 * and setters of the class all end in isVisible and setVisible, which decide what an unknown key
 * means.
 */
#include "services/app/app_sections_settings.h"

#include "utils/settings_store.h"

namespace orlumo {

const QString AppSectionsSettings::companies = QStringLiteral("companies");
const QString AppSectionsSettings::tasks = QStringLiteral("tasks");
const QString AppSectionsSettings::accounts = QStringLiteral("accounts");
const QString AppSectionsSettings::tutorials = QStringLiteral("tutorials");
const QString AppSectionsSettings::announcements = QStringLiteral("announcements");

const QList<AppSection> &AppSectionsSettings::sections()
{
    // Built on the first call and kept for the whole run, which is what lets findSection return
    // pointers into it.
    static const QList<AppSection> table = {
        {companies, QStringLiteral("show_companies_section"), QStringLiteral("المؤسسات"),
         QStringLiteral("Institutions")},
        {tasks, QStringLiteral("show_tasks_section"), QStringLiteral("المهام"), QStringLiteral("Tasks")},
        {accounts, QStringLiteral("show_accounts_section"), QStringLiteral("الحسابات"), QStringLiteral("Accounts")},
        {tutorials, QStringLiteral("show_tutorials_section"), QStringLiteral("الشروحات"), QStringLiteral("Tutorials")},
        {announcements, QStringLiteral("show_announcements_section"), QStringLiteral("الإعلانات"),
         QStringLiteral("Announcements")},
    };
    return table;
}

namespace {
const AppSection *findSection(const QString &key)
{
    for (const AppSection &s : AppSectionsSettings::sections())
        if (s.key == key)
            return &s;
    return nullptr;
}
} // namespace

bool AppSectionsSettings::isVisible(const QString &sectionKey) const
{
    const AppSection *s = findSection(sectionKey);
    // With no table entry the store is not asked and the answer is true; a known key for which
    // getBool gives no value also reads as true.
    return !s || _settings.getBool(s->settingsKey).value_or(true);
}

bool AppSectionsSettings::setVisible(const QString &sectionKey, bool visible)
{
    const AppSection *s = findSection(sectionKey);
    // For an unknown key the && stops before the write, so false means either no such section or a
    // failed write.
    return s && _settings.setBool(s->settingsKey, visible);
}

SectionFlags AppSectionsSettings::getAllSettings() const
{
    SectionFlags all;
    for (const AppSection &s : sections())
        all.append({s.key, isVisible(s.key)});
    return all;
}

} // namespace orlumo
