/*
 * Holds the section flags in memory in front of the settings store, so reading a flag never
 * touches the store. The flags start out visible, and loadSettings() replaces them with the stored
 * list.
 */
#include "services/app/sections_visibility_notifier.h"

#include "generated/app_localizations.h"
#include "utils/app_context.h"
#include "utils/logging.h"

namespace orlumo {

SectionsVisibilityNotifier::SectionsVisibilityNotifier(AppContext &ctx, QObject *parent)
    : QObject(parent), _store(ctx.settings())
{
    for (const AppSection &s : AppSectionsSettings::sections())
        _flags.append({s.key, true});
}

void SectionsVisibilityNotifier::loadSettings()
{
    _loading = true;
    _flags = _store.getAllSettings();
    // Cleared before the signal, so a listener that reads isLoading() from changed() already sees
    // false.
    _loading = false;
    emit changed();
}

bool SectionsVisibilityNotifier::isVisible(const QString &sectionKey) const
{
    for (const auto &[key, visible] : _flags)
        if (key == sectionKey)
            return visible;
    // A key that is not in the list counts as visible.
    return true;
}

QString SectionsVisibilityNotifier::getSectionLabel(const QString &sectionKey, const AppLocalizations &texts)
{
    for (const AppSection &s : AppSectionsSettings::sections())
        if (s.key == sectionKey)
            return texts.tr(s.labelAr, s.labelEn);
    return sectionKey;
}

void SectionsVisibilityNotifier::toggleSection(const QString &sectionKey, bool visible)
{
    auto it = std::find_if(_flags.begin(), _flags.end(), [&](const auto &f) { return f.first == sectionKey; });
    if (it == _flags.end())
        return;
    it->second = visible;
    // A failed write is only logged: the new flag stays in memory and listeners still hear of it.
    if (!_store.setVisible(sectionKey, visible))
        qCWarning(lcSettings) << "section flag could not be stored:" << sectionKey;
    emit changed();
}

} // namespace orlumo
