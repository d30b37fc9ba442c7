/*
 * Chooses a user's shown ID, treating a custom ID of blanks as none.
 */
#include "services/mv_id.h"

namespace mv {

QString mvPublicId(const QString &customID, const QString &fallback)
{
    const QString trimmed = customID.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace mv
