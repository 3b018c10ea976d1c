/*
 * Pairs the type id of each community record with a function that creates and registers its
 * adapter, so a caller can look at the id before running the function; calling
 * communityRecordAdapters() registers nothing by itself.
 */
#include "services/community/community_record_adapters.h"

#include "kovra/kovra.h"
#include "models/forum_category.h"
#include "models/user_permissions.h"
#include "models/user_role.h"

namespace orlumo {

std::vector<RecordAdapterRegistration> communityRecordAdapters()
{
    return {
        {UserRoleAdapter::kTypeId,
         [](kovra::KovraImpl &engine) { engine.registerAdapter(std::make_shared<UserRoleAdapter>()); }},
        {UserPermissions::kTypeId,
         [](kovra::KovraImpl &engine) { engine.registerAdapter(std::make_shared<UserPermissionsAdapter>()); }},
        {ForumCategory::kTypeId,
         [](kovra::KovraImpl &engine) { engine.registerAdapter(std::make_shared<ForumCategoryAdapter>()); }},
    };
}

} // namespace orlumo
