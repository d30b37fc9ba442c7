#include "chat/mic_hold_button.h"

#include "core/detached.h"
#include "core/lang.h"
#include "services/voice_recorder.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace mv {

// A screen reader's press has no hold: it starts a recording and the next one ends it.
MicHoldButton::MicHoldButton(QWidget *parent) : ChatIconButton(L("按住录音"), [this] { toggle(); }, parent)
{
    setGlyph(ChatGlyph::Microphone);
}

MicHoldButton::~MicHoldButton() { letGo(); }

bool MicHoldButton::isHoldKey(const QKeyEvent *event)
{
    const int key = event->key();
    return event->modifiers() == Qt::NoModifier &&
           (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select);
}

void MicHoldButton::begin(Hold by, int key)
{
    VoiceRecorder &recorder = VoiceRecorder::shared();
    // One recording at a time in the whole application: a press while another control
    // records starts nothing, and its release must not end the other recording.
    if (m_hold != Hold::None || recorder.recording() || !isActive())
        return;
    m_hold = by;
    m_key = key;
    QPointer<MicHoldButton> self(this);
    VoiceRecorder::Active active = [self](bool on) {
        if (on && self && self->onActive)
            self->onActive();
    };
    VoiceRecorder::Done done = [self](std::optional<PickedFile> clip, std::optional<QString> text) {
        if (self && self->onDone) {
            self->onDone(std::move(clip), std::move(text));
            return;
        }
        if (clip && !clip->path.isEmpty())
            QFile::remove(clip->path); // nobody is left to take it
    };
    startDetached(recorder.press(std::move(done), std::move(active)));
    update();
}

void MicHoldButton::letGo()
{
    if (m_hold == Hold::None)
        return;
    m_hold = Hold::None;
    m_key = 0;
    startDetached(VoiceRecorder::shared().release());
    update();
}

void MicHoldButton::toggle()
{
    if (m_hold == Hold::None)
        begin(Hold::Toggle);
    else
        letGo();
}

void MicHoldButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isActive() || !hitTest(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    begin(Hold::Mouse);
}

void MicHoldButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Wherever the pointer is let go, the hold ends: a recording is never left running.
    if (event->button() != Qt::LeftButton || m_hold != Hold::Mouse) {
        event->ignore();
        return;
    }
    event->accept();
    letGo();
}

void MicHoldButton::keyPressEvent(QKeyEvent *event)
{
    if (!isHoldKey(event) || !isActive()) {
        ChatIconButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat())
        return; // still held
    begin(Hold::Key, event->key());
}

void MicHoldButton::keyReleaseEvent(QKeyEvent *event)
{
    if (m_hold != Hold::Key || event->key() != m_key) {
        ChatIconButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        letGo();
}

void MicHoldButton::focusOutEvent(QFocusEvent *event)
{
    // The key's release would go elsewhere (and with the window gone to the back, so
    // may the mouse's): end the hold now.
    if (m_hold == Hold::Key || (m_hold == Hold::Mouse && event->reason() == Qt::ActiveWindowFocusReason))
        letGo();
    ChatIconButton::focusOutEvent(event);
}

void MicHoldButton::hideEvent(QHideEvent *event)
{
    letGo();
    ChatIconButton::hideEvent(event);
}

} // namespace mv
