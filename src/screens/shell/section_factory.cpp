/*
 * Holds one table of replaceable builder functions and one fixed table of texts, both addressed by
 * the same section index. create() calls the builder set for an index and otherwise makes a plain
 * page whose title follows the language. The text lookups test the index first, so a wrong one
 * gives a default instead of reading past the table. The builders are shared by the whole process
 * and stay until they are replaced or reset() clears them.
 */
#include "screens/shell/section_factory.h"

#include "widgets/root_navigator.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/icons.h"
#include "widgets/text_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace orlumo {

namespace {

constexpr int kSections = 9;

// Made on first use, so a builder can be set at any point of start-up; each slot begins as an
// empty function.
std::array<SectionFactory::Builder, kSections> &builders()
{
    static std::array<SectionFactory::Builder, kSections> b;
    return b;
}

struct SectionTexts {
    const char *key;
    const char *titleAr;
    const char *titleEn;
    const char *helpKey;
    const char *nameAr;
    const char *nameEn;
};

// A row's position is its section index, so moving a row also changes which builder its texts
// belong to.
const SectionTexts kTexts[kSections] = {
    {"home", "الرئيسية الذكية", "Smart Home", "home", "الرئيسية", "Home"},
    {"companies", "إدارة المؤسسات", "Institutions Management", "companies", "المؤسسات", "Institutions"},
    {"transactions", "قائمة المهام", "Tasks List", "tasks", "المهام", "Tasks"},
    {"accounts", "الإدارة المالية", "Financial Management", "accounts", "الحسابات", "Accounts"},
    {"notifications", "مركز التنبيهات", "Notifications Center", "notifications", "الإشعارات", "Notifications"},
    {"tutorials_v2_", "الشروحات", "Tutorials", "tutorials", "", ""},
    {"settings", "الإعدادات", "Settings", "settings", "الإعدادات", "Settings"},
    {"ai", "المساعد الذكي", "AI Assistant", "ai_assistant", "", ""},
    {"public_rooms", "دردشة", "Chat", "public_rooms", "دردشة", "Chat"},
};

bool inRange(int index)
{
    return index >= 0 && index < kSections;
}

// Names the section until its own screen is plugged in.
QWidget *placeholder(const SectionArgs &args)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("sectionPlaceholder_") + QString::number(args.index));
    page->setProperty("sectionKey", args.key);
    page->setAutoFillBackground(args.showBack);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    if (args.showBack) {
        auto *back = new QPushButton(page);
        back->setObjectName(QStringLiteral("pageBack"));
        back->setIcon(makeIcon(Icon::ChevronBack));
        back->setFlat(true);
        back->setCursor(Qt::PointingHandCursor);
        // The navigator is looked up at the click, because the page has no parent yet while it is
        // being built.
        QObject::connect(back, &QPushButton::clicked, page, [page] {
            if (RootNavigator *nav = RootNavigator::of(page))
                nav->remove(page);
        });
        col->addWidget(back, 0, Qt::AlignLeading);
    }
    col->addStretch(1);
    auto *title = new TextLabel(page);
    title->setObjectName(QStringLiteral("sectionPlaceholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setPixelSize(26);
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title);
    auto *key = new TextLabel(args.key, page);
    key->setAlignment(Qt::AlignCenter);
    key->setForegroundRole(QPalette::PlaceholderText);
    col->addWidget(key);
    col->addStretch(2);
    const int index = args.index;
    // The index is copied: args is a reference and may be gone when the language changes later.
    followLanguage(page, [title, index] { title->setText(sectionTitle(index)); });
    return page;
}

} // namespace

void SectionFactory::setBuilder(int index, Builder builder)
{
    if (inRange(index))
        builders()[size_t(index)] = std::move(builder);
}

QWidget *SectionFactory::create(const SectionArgs &args)
{
    // The second test catches a slot that is empty, since calling an empty std::function throws.
    if (inRange(args.index) && builders()[size_t(args.index)])
        return builders()[size_t(args.index)](args);
    return placeholder(args);
}

void SectionFactory::reset()
{
    for (auto &b : builders())
        b = nullptr;
}

QString sectionTitle(int index)
{
    if (!inRange(index))
        return _tr("أورلومو كيسترين", "Orlumo Kestrin");
    return _tr(kTexts[index].titleAr, kTexts[index].titleEn);
}

QString sectionHelpKey(int index)
{
    return QString::fromLatin1(inRange(index) ? kTexts[index].helpKey : "home");
}

QString sectionName(int index)
{
    if (!inRange(index))
        return {};
    return _tr(kTexts[index].nameAr, kTexts[index].nameEn);
}

QString sectionKey(int index, int tutorialsOpenCount, const std::optional<QString> &tutorialsCategory)
{
    if (!inRange(index))
        return {};
    // The count and category are part of the key, so a change in either gives a different one:
    // count 3 with category "tax" gives "tutorials_v2_3_tax", and no category gives
    // "tutorials_v2_3_".
    if (index == 5)
        return QStringLiteral("tutorials_v2_") + QString::number(tutorialsOpenCount) + QLatin1Char('_') +
               tutorialsCategory.value_or(QString());
    return QString::fromLatin1(kTexts[index].key);
}

} // namespace orlumo
