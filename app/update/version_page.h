#pragma once
// The version page: which build runs against which service, links to the website, the
// support mail address and the legal pages, the terms version this device accepted, a
// manual update check and the change log. Opened from the settings (in their detail
// pane or as a page of its own) with the signed-in user's ID and nickname, which only
// serve as the subject of a support mail.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/text_tools.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace mv {

class AppUpdate;
class TermsGate;
class JbText;

// One entry of the change log: a version and its notes (source texts, translated when
// shown).
struct ChangeLogEntry {
    QString version;
    QStringList notes;
};
// Newest first.
const std::vector<ChangeLogEntry> &shownChangeLog();

// A row of the version page: title, subtitle (13 px) and at its end an "open in new
// window" icon, a chevron, a value, a busy indicator or nothing.
class VersionInfoRow : public JbPressable {
    Q_OBJECT
public:
    enum class Trailing { None, OpenIcon, Chevron, Value, Busy };
    VersionInfoRow(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle, std::function<QColor(bool dark)> colour = {});
    void setTrailing(Trailing trailing, const QString &value = QString());
    // setOnTap: no action makes the row not react to taps.

    QString title() const { return m_title.text(); }
    QString subtitle() const { return m_subtitle.text(); }
    QString value() const { return m_value.text(); }
    Trailing trailing() const { return m_trailing; }
    bool tappable() const { return hasTapAction(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    void spin(bool on);

    TextBox m_title;
    TextBox m_subtitle;
    TextBox m_value;
    std::function<QColor(bool)> m_subColour;
    Trailing m_trailing = Trailing::None;
    double m_turn = 0;
    QPointer<QVariantAnimation> m_spin;
};

class VersionPage : public MvPage {
    Q_OBJECT
public:
    VersionPage(AppUpdate &updates, TermsGate &terms, const QString &userID, const QString &nickname,
                QWidget *parent = nullptr);

    // "mailto:" + the support address, with the subject "nickname (userID)" (or the one
    // that is not empty) encoded as a URI component; without either, no subject.
    static QString supportMail(const QString &userID, const QString &nickname);
    // "这台设备还没有确认过协议", or "<yyyy-MM-dd> 已同意 <version> 版" from the terms gate.
    static QString termsAgreement(const TermsGate &terms);
    // "测试服务 · " and the host of the API root (or the service host without one).
    static QString serviceLine();

    // The manual check: a forced check, then a toast or the update question. A second
    // call while one runs does nothing.
    QCoro::Task<void> check();
    bool checking() const { return m_checking; }

    // The rows, for tests.
    VersionInfoRow *websiteRow() const { return m_website; }
    VersionInfoRow *supportRow() const { return m_support; }
    VersionInfoRow *helpRow() const { return m_help; }
    VersionInfoRow *termsVersionRow() const { return m_termsVersion; }
    VersionInfoRow *termsRow() const { return m_terms; }
    VersionInfoRow *privacyRow() const { return m_privacy; }
    VersionInfoRow *checkRow() const { return m_check; }
    // The offer line under the update bar ("" while hidden).
    QString offerLine() const;
    // The bar's back button (shown while there is a page to go back to).
    MvPressable *backButton() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void syncOffer();
    void syncTerms();
    void syncCheck();

    AppUpdate &m_updates;
    TermsGate &m_gate;
    QString m_userID;
    QString m_nickname;
    bool m_checking = false;
    QWidget *m_bar = nullptr;
    QWidget *m_scroll = nullptr;
    JbText *m_offerLine = nullptr;
    VersionInfoRow *m_website = nullptr;
    VersionInfoRow *m_support = nullptr;
    VersionInfoRow *m_help = nullptr;
    VersionInfoRow *m_termsVersion = nullptr;
    VersionInfoRow *m_terms = nullptr;
    VersionInfoRow *m_privacy = nullptr;
    VersionInfoRow *m_check = nullptr;
};

} // namespace mv
