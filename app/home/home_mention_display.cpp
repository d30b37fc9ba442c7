// Mentions inside received texts, written under the names the user knows.

#include "home/home_mention_display.h"

#include <algorithm>

namespace mv {

MentionDisplay mentionDisplay(const QString &text, QList<std::pair<QString, QString>> pairs,
                              const std::function<QString(const QString &userID)> &displayName)
{
    MentionDisplay out;
    pairs.removeIf([](const std::pair<QString, QString> &p) { return p.second.isEmpty(); });
    if (!text.contains(QLatin1Char('@')) || pairs.isEmpty()) {
        out.text = text;
        return out;
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return a.second.size() > b.second.size(); });
    out.text.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('@')) {
            out.text.append(c);
            ++i;
            continue;
        }
        const std::pair<QString, QString> *hit = nullptr;
        for (const auto &p : std::as_const(pairs)) {
            if (QStringView(text).mid(i + 1).startsWith(p.second)) {
                hit = &p;
                break;
            }
        }
        if (!hit) {
            out.text.append(c);
            ++i;
            continue;
        }
        QString shown = displayName ? displayName(hit->first) : QString();
        if (shown.isEmpty())
            shown = hit->second;
        const int start = int(out.text.size());
        out.text.append(QLatin1Char('@')).append(shown);
        out.marks.append({start, int(shown.size()) + 1});
        out.ids.append(hit->first);
        i += 1 + hit->second.size();
    }
    return out;
}

} // namespace mv
