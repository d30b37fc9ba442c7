#pragma once
// A stored friend-request greeting as the interface shows it: the default request text
// and the media labels that greetings are stored with come back in the current language.

#include <QString>

namespace mv {

QString shownGreeting(const QString &stored);

} // namespace mv
