// The dashboard's section 7 and the start-up's analytics log are the assistant's own once wired.
#include "screens/assistant/assistant_wiring.h"
#include "screens/shell/section_factory.h"
#include "services/app/neighbours.h"
#include "services/assistant/ai_service.h"
#include "services/assistant/analytics_service.h"
#include "services/assistant/analytics_service_interface.h"
#include "support/fixture.h"

#include <QWidget>

#include <memory>

namespace orlumo::test {
namespace {

using AssistantWiringTest = OrlumoTest;

TEST_F(AssistantWiringTest, SectionSevenIsTheAssistantAndAnalyticsLogsTheStart)
{
    installAssistant();
    SectionArgs args;
    args.index = 7;
    args.key = sectionKey(7);
    std::unique_ptr<QWidget> section(SectionFactory::create(args));
    EXPECT_EQ(section->objectName(), QStringLiteral("aiAssistantScreen"));
    EXPECT_NE(AIService::instance(), nullptr);
    // Both sides are addresses, so this checks for the very same object; the cast moves the
    // service's pointer to its interface base before the comparison.
    EXPECT_EQ(&Neighbours::analytics(), static_cast<AnalyticsServiceInterface *>(&AnalyticsService::instance()));

    // The screen goes before its service: uninstallAssistant() leaves AIService::instance() null,
    // and this section is no longer alive by then.
    section.reset();
    uninstallAssistant();
    EXPECT_EQ(AIService::instance(), nullptr);
    // The same args now give the placeholder, so uninstalling also undoes what installAssistant()
    // did to section 7.
    std::unique_ptr<QWidget> placeholder(SectionFactory::create(args));
    EXPECT_EQ(placeholder->objectName(), QStringLiteral("sectionPlaceholder_7"));
}

} // namespace
} // namespace orlumo::test
