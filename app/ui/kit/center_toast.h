#pragma once
// The centre toast: all short feedback of the application as one dark label in the
// middle of the window (light in the dark theme). One host for the whole process; a
// new request replaces the label on screen at once and restarts the hold, so a toast
// stays 1,400 ms after the last request, then fades out. Taps pass through it.

#include "core/clock.h"
#include "core/observable.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>

#include <cstdint>
#include <optional>

namespace mv {

struct ToastNotice {
    int64_t stamp = 0; // request time, ms since the epoch
    QString text{};
    int serial = 0;    // tells two requests apart even within one millisecond
    bool operator==(const ToastNotice &other) const = default;
};

inline constexpr int kToastHoldMs = 1400;
inline constexpr int kToastFadeMs = 180;

// The last toast request, or nothing (process-wide; starts empty).
Observable<std::optional<ToastNotice>> &toastNotice();

// Shows the text (through friendlyError; an empty result shows nothing) in the root
// overlay of the context's window. Nothing happens without an overlay.
void showCenterToast(QWidget *context, const QString &text);

class CenterToastHost : public MvView {
    Q_OBJECT
public:
    explicit CenterToastHost(QWidget *parent = nullptr);
    ~CenterToastHost() override;

    // The text on screen, or "" between toasts.
    QString shownText() const { return m_shown ? m_shown->text : QString(); }
    // The rectangle of the label on screen (host coordinates), for checks.
    QRectF labelRect() const;

    // The process-wide host, or nullptr before the first toast (or after its window
    // went away).
    static CenterToastHost *current();

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    struct Label {
        ToastNotice notice;
        double progress = 0; // 0 transparent .. 1 opaque
        bool leaving = false;
        std::shared_ptr<TextBox> box;
    };
    void sync();
    void clearShown();
    void fade(std::shared_ptr<Label> label, bool in);
    QRectF rectFor(const Label &label) const;
    std::shared_ptr<TextBox> makeBox(const QString &text) const;

    std::optional<ToastNotice> m_shown;
    std::vector<std::shared_ptr<Label>> m_labels;
    ClockTimer m_hold;
    int m_observer = 0;
};

} // namespace mv
