#pragma once
// The forced-update page: the whole screen of a program that must be replaced before
// it may be used further. It shows the running and the offered version and one button
// whose label follows the update service (download, percentage, install); a tap runs
// the update service's open(). There is no way past it.
//
// Also MvFilledButton, the filled button of the shell's full-screen pages, and
// VersionRow.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QMarginsF>

#include <functional>
#include "ui/toolkit/mv_pressable.h"


namespace mv {

class AppUpdate;
class JbText;

// A filled brand-blue button with a white label.
class MvFilledButton : public MvPressable {
    Q_OBJECT
public:
    struct Look {
        double height = 50;
        double radius = 14;
        double textSize = 16;
        int weight = 600;
    };
    MvFilledButton(const QString &label, Look look, std::function<void()> onTap, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const { return m_label.text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void envChanged(int changes) override;

private:
    Look m_look;
    TextBox m_label;
};

// A label that takes the width and a bold value at the end, both in one colour.
class VersionRow : public MvView {
    Q_OBJECT
public:
    VersionRow(const QString &label, const QString &value, std::function<QColor(bool dark)> colour,
               QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setValue(const QString &value);
    QString value() const { return m_value.text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    TextBox m_label;
    TextBox m_value;
    std::function<QColor(bool)> m_colour;
};

class ForceUpdatePage : public MvPage {
    Q_OBJECT
public:
    explicit ForceUpdatePage(AppUpdate &updates, QWidget *parent = nullptr);

    MvFilledButton *button() const { return m_button; }
    QString currentVersion() const;
    QString offeredVersion() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;
    // There is no way past this page.
    bool willPop() override { return false; }

private:
    void sync();

    AppUpdate &m_updates;
    QWidget *m_scroll = nullptr;
    JbText *m_title = nullptr;
    JbText *m_text = nullptr;
    VersionRow *m_current = nullptr;
    VersionRow *m_latest = nullptr;
    MvFilledButton *m_button = nullptr;
};

} // namespace mv
