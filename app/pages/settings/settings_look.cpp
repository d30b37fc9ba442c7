/*
 * Builds notes that carry their colour role as a dynamic property on the label, so recolourNotes
 * can find them again by walking the widget tree, with no list of notes to keep.
 */
#include "pages/settings/settings_look.h"

#include "ui/kit/jb_style.h"

namespace mv {

namespace {

constexpr const char *kToneProperty = "mvNoteTone";

QColor toneColour(NoteTone tone, bool dark)
{
    switch (tone) {
    case NoteTone::ink:
        return Jb::ink(dark);
    case NoteTone::sub:
        return Jb::sub(dark);
    case NoteTone::red:
        break;
    }
    return settingsRed();
}

} // namespace

QLabel *settingsToneNote(const QString &text, double size, NoteTone tone, bool dark)
{
    QLabel *l = settingsNote(text, size, toneColour(tone, dark));
    l->setProperty(kToneProperty, int(tone));
    return l;
}

void recolourNotes(QWidget *root, bool dark)
{
    if (!root)
        return;
    for (QLabel *l : root->findChildren<QLabel *>()) {
        const QVariant tone = l->property(kToneProperty);
        // Labels without the role, such as those from settingsNote alone, keep the colour they
        // were given.
        if (!tone.isValid())
            continue;
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, toneColour(NoteTone(tone.toInt()), dark));
        l->setPalette(pal);
    }
}

} // namespace mv
