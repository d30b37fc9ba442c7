#pragma once
// The building blocks of the pages that collect credentials: the notice box under a
// form (AuthNotice), the full-width main button, text buttons and links, the
// agreement row and the busy veil with its spinner card.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>

#include <functional>

class QKeyEvent;
class QVariantAnimation;

namespace mv {

class CastShadow;

// Enter, Return and Space press a focused button (not a held-down repeat).
bool activatesPressable(const QKeyEvent *event);

// A rounded box (corner radius 14) with an icon and a text: an error notice in red
// #E53935 on a faint tint of it with the error-outline icon, or a neutral notice in
// the secondary colour on the field colour at 65 % opacity with the mail-read icon.
class AuthNotice : public MvView {
    Q_OBJECT
public:
    explicit AuthNotice(QWidget *parent = nullptr);
    void setNotice(const QString &text, bool error);
    // Keeps room for a notice of this many lines even while there is none, so the
    // controls below stay where they are when a notice comes or goes (0: no room kept;
    // the owner hides the empty notice).
    void setReservedLines(int lines);
    QString text() const { return m_text.text(); }
    bool isError() const { return m_error; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    double boxHeight(int width) const;

    mutable TextBox m_text;
    bool m_error = false;
    int m_reservedLines = 0;
};

// The full-width main button of a form, 52 high: white text on the brand gradient
// with a soft blue shadow; while disabled the accent colour at 45 % opacity.
class AuthButton : public MvPressable {
    Q_OBJECT
public:
    AuthButton(const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const { return m_text.text(); }
    void setActive(bool active);
    // A tap, as a person makes it (nothing while inactive).
    void click() { tap(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void envChanged(int changes) override;

private:
    mutable TextBox m_text;
    JbInk m_ink;
    CastShadow *m_shadow = nullptr;
};

// A text button: the label in the accent colour with a rounded hover wash.
class AuthTextButton : public MvPressable {
    Q_OBJECT
public:
    AuthTextButton(const QString &label, std::function<void()> onTap, double size = 14, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const { return m_text.text(); }
    void click() { tap(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void envChanged(int changes) override;

private:
    mutable TextBox m_text;
    double m_size;
};

// The agreement row: a check box, "我已阅读并同意" (a tap flips the tick), the link
// "用户协议", "和" and the link "隐私政策". While disabled nothing reacts. From the
// keyboard the row takes the focus and Space flips the tick; Enter submits the form
// the row belongs to (setOnSubmit), as Enter does in the form's fields, or flips the
// tick where there is no form to submit.
class AgreeRow : public MvPressable {
    Q_OBJECT
public:
    AgreeRow(std::function<void(bool)> onChange, std::function<void(const QString &page)> openPage,
             QWidget *parent = nullptr);
    void setAgreed(bool agreed);
    bool agreed() const { return m_agreed; }
    void setActive(bool active);
    // What Enter does on the focused row: the form's submit.
    void setOnSubmit(std::function<void()> onSubmit) { m_onSubmit = std::move(onSubmit); }

    // Taps as a person makes them (tests): the box, the text, or a link ("terms",
    // "privacy").
    void tapBox();
    void tapLink(const QString &page);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void envChanged(int changes) override;

private:
    enum class Zone { None, Box, Text, Terms, Privacy };
    struct Span {
        QString text;
        Zone zone;
        QRectF rect;
    };
    struct Layout {
        QRectF box;
        std::vector<Span> spans;
        int height = 0;
    };
    Layout layoutFor(int width) const;
    Zone zoneAt(const QPointF &at) const;
    void act(Zone zone);

    std::function<void(bool)> m_onChange;
    std::function<void(const QString &)> m_openPage;
    std::function<void()> m_onSubmit;
    bool m_agreed = false;
    bool m_active = true;
    Zone m_hover = Zone::None;
    Zone m_pressed = Zone::None;
};

// The busy veil of a page: a translucent layer over the whole page that takes every
// input, with a centred card holding a spinner and a text.
class LoginSpinner : public MvView {
    Q_OBJECT
public:
    explicit LoginSpinner(QWidget *parent = nullptr);
    ~LoginSpinner() override;
    void setText(const QString &text);
    QString text() const { return m_text.text(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void envChanged(int changes) override;

private:
    mutable TextBox m_text;
    double m_turn = 0; // 0..1
    QPointer<QVariantAnimation> m_spin;
};

} // namespace mv
