#include "bridge/sound_catalog.h"

namespace mv {
namespace {

QStringList joined(const char *prefix, std::initializer_list<const char *> names)
{
    QStringList ids;
    for (const char *name : names)
        ids << QLatin1String(prefix) + QLatin1String(name);
    return ids;
}

QString capitalised(const QString &text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

} // namespace

const QStringList &mvRingSounds()
{
    static const QStringList ids =
        joined("ring_", {"atria", "acheron", "callisto", "dione", "ganymede", "girtab", "kuma", "luna", "nasqueron",
                         "oberon", "phobos", "pyxis", "rasalas", "sedna", "solarium", "themos", "titania", "triton",
                         "umbriel", "zeta"});
    return ids;
}

const QStringList &mvMessageSounds()
{
    static const QStringList ids =
        joined("msg_", {"ceres", "antimony", "argon", "ariel", "beryllium", "carme", "cobalt", "elara", "europa",
                        "fluorine", "gallium", "helium", "iapetus", "io", "krypton", "rhea", "salacia", "tethys",
                        "titan", "xenon"});
    return ids;
}

QString mvRingSound(const QString &id) { return mvRingSounds().contains(id) ? id : mvRingSounds().first(); }

QString mvMessageSound(const QString &id) { return mvMessageSounds().contains(id) ? id : mvMessageSounds().first(); }

QString mvSoundName(const QString &id)
{
    const qsizetype cut = id.indexOf(QLatin1Char('_'));
    if (cut < 0)
        return capitalised(id);
    const QString rest = id.mid(cut + 1);
    return rest.isEmpty() ? id : capitalised(rest);
}

} // namespace mv
