#pragma once
// The composer's microphone: held down it records a voice clip through the
// application's one recorder (services/voice_recorder.h) and let go it ends the clip.
// The mouse holds it, and so does Space, Enter or Return held while it has the focus
// (auto-repeat is ignored); a screen reader's press starts a recording and the next one
// ends it. A hold that loses its way out (the button is hidden, the focus leaves during
// a key hold, the button goes away) ends as if let go, so no recording is left running.

#include "bridge/picked_file.h"
#include "chat/chat_widgets.h"

#include <functional>
#include <optional>

namespace mv {

class MicHoldButton : public ChatIconButton {
    Q_OBJECT
public:
    explicit MicHoldButton(QWidget *parent = nullptr);
    ~MicHoldButton() override;

    // The recording has run long enough to count (the recorder's active mark).
    std::function<void()> onActive;
    // The outcome, as the recorder reports it: a clip, a text, or neither.
    std::function<void(std::optional<PickedFile> clip, std::optional<QString> text)> onDone;

    bool holding() const { return m_hold != Hold::None; }
    // Ends the current hold as a release would; nothing when not holding.
    void letGo();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Hold { None, Mouse, Key, Toggle };
    static bool isHoldKey(const QKeyEvent *event);
    void begin(Hold by, int key = 0);
    void toggle();

    Hold m_hold = Hold::None;
    int m_key = 0;
};

} // namespace mv
