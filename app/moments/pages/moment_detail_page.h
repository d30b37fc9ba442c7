#pragma once
// One post in full under "详情": reloaded from the service, following the hub's
// changes of that post, with a comment bar while the post may be interacted with
// and a menu (forward, copy, report, delete). A post the reader can no longer see,
// or one removed, gives way to the service's text.

#include "moments/moments_hub.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace mv {

class MomentCard;
class MomentTimeTicker;
class PageBar;
class JbFocusPressable;

class MomentDetailPage : public MvPage {
    Q_OBJECT
public:
    MomentDetailPage(MomentsHub *hub, QString postID, std::optional<Moment> post, QWidget *parent = nullptr);
    ~MomentDetailPage() override;

    const std::optional<Moment> &post() const { return m_post; }
    const std::optional<QString> &error() const { return m_error; }
    MomentCard *card() const { return m_card; }
    JbFocusPressable *commentBar() const { return m_bar; }
    QWidget *moreButton() const { return m_more; }
    QString bodyText() const;

    QCoro::Task<void> load();
    QCoro::Task<void> comment();
    QCoro::Task<void> menu();
    // The comment input; the comment sheet unless replaced (tests).
    std::function<QCoro::Task<std::optional<QString>>(QWidget *, QString)> input;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void show(std::optional<Moment> post, std::optional<QString> error);
    void changed(const MomentChange &change);
    void rebuild();

    QPointer<MomentsHub> m_hub;
    QString m_postID;
    std::optional<Moment> m_post;
    std::optional<QString> m_error;
    PageBar *m_pageBar;
    QWidget *m_more;
    QVBoxLayout *m_body;
    QWidget *m_content = nullptr;
    MomentCard *m_card = nullptr;
    std::unique_ptr<MomentTimeTicker> m_times; // the card's time kept current
    JbFocusPressable *m_bar = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace mv
