#pragma once
// The sounds a user can choose: ring tones for calls and message alert sounds, each a
// list of IDs in the order the picker shows them, with the check that turns any stored
// value into an ID of its list, and the name shown for an ID.

#include <QString>
#include <QStringList>

namespace mv {

// "ring_atria", "ring_acheron", … (20 IDs); the first is the default.
const QStringList &mvRingSounds();
// "msg_ceres", "msg_antimony", … (20 IDs); the first is the default.
const QStringList &mvMessageSounds();
// The ID when it is in its list (exact, case included), else the list's default.
QString mvRingSound(const QString &id);
QString mvMessageSound(const QString &id);
// What follows the first "_", with its first letter upper-cased ("ring_titania" gives
// "Titania"); an ID without "_" is capitalised whole; when nothing follows, the ID.
QString mvSoundName(const QString &id);

} // namespace mv
