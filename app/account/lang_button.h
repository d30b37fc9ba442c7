#pragma once
// LangButton: the language button of the sign-in page. A pill with a globe and the
// name of the interface language (tooltip "语言"); its menu lists "English", "简体中文",
// "繁體中文" and "日本語" (never translated). Choosing one applies it at once and stores
// it.

#include "core/lang.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/soft_shadow.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QCoroTask>

#include <functional>

namespace mv {

class LangButton : public MvPressable {
    Q_OBJECT
public:
    // `colour` gives the icon and text colour for a brightness.
    explicit LangButton(std::function<QColor(bool dark)> colour, QWidget *parent = nullptr);

    // Opens the menu and applies the choice (a tap on the button).
    QCoro::Task<void> openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    void refresh();
    std::function<QColor(bool)> m_colour;
    mutable TextBox m_text;
    bool m_open = false;
};

// The menu of the language button: one row per language, the current one ticked; the
// keyboard starts on the current one.
class LangMenu : public MvView, public ScriptTarget, public ShadowCaster {
    Q_OBJECT
public:
    explicit LangMenu(QWidget *parent = nullptr);

    QString scriptKind() const override { return QStringLiteral("menu"); }
    QString scriptTitle() const override;
    QStringList scriptLabels() const override;
    bool scriptTap(const QString &label) override;
    std::vector<SoftShadow> castShadows() const override;

    QSize sizeHint() const override;

    // The rows, one pressable per language, in menu order.
    QList<MvPressable *> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF rowRect(int index) const;
    void placeRows();
    void pick(int index);
    QList<MvPressable *> m_rows;
};

} // namespace mv
