#pragma once
// MomentAudiencePage ("谁可以看"): public, private, only chosen friends and tags, or
// everyone but them. The chosen friends and tags stay while the user switches options.
// Closes with a MomentAudience from "完成", nothing when the user goes back.

#include "moments/moment_audience.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>

class QVBoxLayout;

namespace mv {

class MomentsHub;

class MomentAudiencePage : public MvPage {
    Q_OBJECT
public:
    MomentAudiencePage(MomentsHub &hub, const MomentAudience &audience, QWidget *parent = nullptr);

    const MomentAudienceState &state() const { return m_state; }
    void choose(const QString &visibility);
    void done();
    QCoro::Task<void> loadTags();
    QCoro::Task<void> pickFriends();
    // "管理标签": the tags page; the tags are loaded again when it closes.
    QCoro::Task<void> manageTags();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    MomentsHub &m_hub;
    MomentAudienceState m_state;
    QVBoxLayout *m_body;
};

} // namespace mv
