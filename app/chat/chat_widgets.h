#pragma once
// The small views of the open chat: icon buttons, the round jump button with its
// count, the empty-chat placeholder and the drop veil, the pin bar with its gauge and
// the group-notice bar, the typing line, the voice draft bar, the recording banner and
// its rings, and the mention panel.

#include "chat/mention.h"
#include "core/clock.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>
#include <QTimer>

#include <functional>

namespace mv {

class MentionRow;
class VoiceDraftClip;
class VoicePlayback;

// Extra glyphs of the chat screens that the kit's icon set lacks.
enum class ChatGlyph { Microphone, Paperclip, Reply, AtSign, ArrowDown, ArrowUp, Back, Folder };
void paintChatGlyph(QPainter &p, ChatGlyph glyph, const QRectF &box, const QColor &colour, double stroke);

// A round icon button: a kit icon or a chat glyph, in a colour, on an optional fill.
class ChatIconButton : public JbFocusPressable {
    Q_OBJECT
public:
    ChatIconButton(const QString &name, std::function<void()> onTap, QWidget *parent = nullptr);
    void setIcon(JbIcon icon);
    void setGlyph(ChatGlyph glyph);
    // No colour: the secondary text colour. Fill: a round disc behind the icon.
    void setColours(std::optional<QColor> icon, std::optional<QColor> fill = std::nullopt);
    void setSide(double side, double iconSide);
    void setBadge(int64_t count); // a small red count at the upper right; 0 none
    QString badgeText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<JbIcon> m_icon;
    std::optional<ChatGlyph> m_glyph;
    std::optional<QColor> m_colour;
    std::optional<QColor> m_fill;
    double m_side = 40;
    double m_iconSide = 22;
    int64_t m_badge = 0;
};

// The round floating jump button with a count badge ("99+" from 100).
class FloatJump : public JbFocusPressable {
    Q_OBJECT
public:
    FloatJump(ChatGlyph icon, int count, std::function<void()> onTap, QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    static QString countText(int count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitTest(const QPointF &at) const override;

private:
    ChatGlyph m_icon;
    int m_count = 0;
};

// The pane's placeholder while no chat is open.
class EmptyChat : public MvView {
    Q_OBJECT
public:
    explicit EmptyChat(QWidget *parent = nullptr);
};

// Covers the conversation while files are dragged over the window; takes no input.
class DropVeil : public MvView {
    Q_OBJECT
public:
    explicit DropVeil(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The pin bar's position gauge: up to six segments, the shown pin's filled.
class PinMeter : public MvView {
    Q_OBJECT
public:
    explicit PinMeter(QWidget *parent = nullptr);
    void setPosition(int count, int index);
    static int segments(int count);
    static int activeSegment(int count, int index);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 1;
    int m_index = 0;
};

// One bar between the header and the messages: a two-line tappable row.
class ChatBar : public JbFocusPressable {
    Q_OBJECT
public:
    ChatBar(const QString &name, std::function<void()> onTap, QWidget *parent = nullptr);
    void setLines(const QString &title, const QString &line);
    void setFlash(bool flash);
    QString title() const { return m_title; }
    QString line() const { return m_line; }
    QSize sizeHint() const override;
    // Room kept on the left (the gauge or tile) and the right (buttons, thumbnail).
    void setInsets(double left, double right);
    // A long press; from the keyboard, the menu key or Shift+F10.
    std::function<void()> onLongPress;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString m_title;
    QString m_line;
    bool m_flash = false;
    double m_left = 0;
    double m_right = 0;
    QTimer m_hold;
    bool m_held = false;
};

// "张三和李四正在输入..." with dots growing every 420 ms; names fade out when too long.
class TypingLine : public MvView {
    Q_OBJECT
public:
    TypingLine(QStringList names, double fontSize, QWidget *parent = nullptr);
    void setNames(const QStringList &names);
    static QStringList shownNames(const QStringList &names);
    QString namesText() const;
    int dots() const { return m_dots; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_names;
    double m_fontSize;
    int m_dots = 1;
    QTimer m_timer;
};

// The recorded clip waiting to be sent: a delete button, the clip (play or pause, with
// its length) and a send button, each a control of its own.
class VoiceDraftBar : public MvView {
    Q_OBJECT
public:
    explicit VoiceDraftBar(QWidget *parent = nullptr);
    void setDraft(int seconds, std::shared_ptr<VoicePlayback> playback, std::function<void()> onPlay,
                  std::function<void()> onDelete, std::function<void()> onSend);
    static QString lengthText(int seconds);
    bool playing() const;
    MvPressable *deleteButton() const;
    MvPressable *playButton() const;
    MvPressable *sendButton() const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void relabel();

    ChatIconButton *m_delete = nullptr;
    VoiceDraftClip *m_clip = nullptr;
    ChatIconButton *m_send = nullptr;
    std::function<void()> m_onPlay, m_onDelete, m_onSend;
};

// "正在录音 0:07" with a pulsing dot; the hint turns into a countdown from 540 s. The
// seconds are counted on the process clock from restart(); its timers run only while
// it is shown.
class RecordingBanner : public MvView {
    Q_OBJECT
public:
    explicit RecordingBanner(QWidget *parent = nullptr);
    int seconds() const;
    QString label() const;
    QString hint() const;
    void restart();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int64_t m_startedMs = 0;
    ClockTimer m_ticker;
    QTimer m_pulse;
    double m_phase = 0;
};

// The rings that spread behind the microphone while recording (ignores the pointer);
// its frames run only while it is shown.
class MicWaves : public MvView {
    Q_OBJECT
public:
    explicit MicWaves(QWidget *parent = nullptr);
    void paintFrame(QPainter &p, const QPointF &centre, double t) const;
    bool running() const { return m_frame.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_frame;
};

// The mention picker's card: rows of 52 px, the highlighted one on the pick colour.
// Each row is a control of its own; the card scrolls them.
class MentionPanel : public MvView {
    Q_OBJECT
public:
    MentionPanel(QWidget *parent = nullptr);
    void setRows(QList<Mention> rows, int index);
    const QList<Mention> &rows() const { return m_rows; }
    int index() const { return m_index; }
    void showRow(int index); // scrolls just enough; -1: the top
    std::function<void(const Mention &)> onPick;
    std::function<void(int)> onHover;
    static QString subline(const Mention &m);
    int panelHeight() const;
    // The control of a shown row, or nullptr.
    MvPressable *rowControl(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class MentionRow;
    QRectF cardRect() const;
    void setScroll(double scroll);
    void place();
    QList<Mention> m_rows;
    QList<MentionRow *> m_controls; // grows to the most rows shown; the rest hidden
    int m_index = 0;
    double m_scroll = 0;
};

} // namespace mv
