/*
 * Connects the assistant to the rest of the program: it registers a builder for the assistant's
 * section, creates the shared AIService when none is installed, and hands the analytics service to
 * Neighbours; uninstallAssistant() takes these back.
 */
#include "screens/assistant/assistant_wiring.h"

#include "screens/assistant/ai_assistant_screen.h"
#include "screens/shell/section_factory.h"
#include "services/app/neighbours.h"
#include "services/assistant/ai_service.h"
#include "services/assistant/analytics_service.h"
#include "services/assistant/analytics_service_interface.h"
#include "services/auth/auth_service.h"

#include <QCoreApplication>

namespace orlumo {

namespace {

constexpr int kAssistantSection = 7;

} // namespace

void installAssistant()
{
    if (!AIService::instance()) {
        auto *service = new AIService(nullptr, nullptr, &currentConversationOwner, QCoreApplication::instance());
        // AuthService has to be installed before this runs: a later call skips the whole block
        // once a client exists, so sign-in would stay unfollowed.
        if (AuthService *auth = AuthService::instance())
            service->followSignIn(*auth);
        AIService::setInstance(service);
    }
    SectionFactory::setBuilder(kAssistantSection,
                               [](const SectionArgs &) -> QWidget * { return new AIAssistantScreen; });
    Neighbours::install(&AnalyticsService::instance());
}

void uninstallAssistant()
{
    SectionFactory::setBuilder(kAssistantSection, nullptr);
    // The cast tells install() which interface to clear.
    Neighbours::install(static_cast<AnalyticsServiceInterface *>(nullptr));
    delete AIService::instance(); // releases itself
}

} // namespace orlumo
