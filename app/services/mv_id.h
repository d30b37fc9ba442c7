#pragma once
// The public ID shown for a user: the custom ID when there is one, else the user ID.

#include <QString>

namespace mv {

// The custom ID trimmed when the trimmed text is not empty, otherwise the fallback
// unchanged.
QString mvPublicId(const QString &customID, const QString &fallback);

} // namespace mv
