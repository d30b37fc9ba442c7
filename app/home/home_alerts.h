#pragma once
// HomeAlerts: how the home screen announces a new message: the in-app banner and its
// sound while the window is in front, a desktop notification behind it, and the
// alert's text and face. The controller owns it; it reads the controller's state.

#include "core/text_message.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv {

class HomePageState;
struct Thread;

// Content of the in-app banner.
struct HomeBanner {
    QString body, faceName, iconURL, threadKey, title;
    bool operator==(const HomeBanner &) const = default;
};

struct AlertOpts {
    QString faceName{};
    QString iconURL{};
    QString replyAs{};
};

class HomeAlerts : public QObject {
    Q_OBJECT
public:
    // A child of the controller.
    explicit HomeAlerts(HomePageState &home);
    ~HomeAlerts() override;

    // The banner shown now (none: no banner); a change shows with the next build.
    std::optional<HomeBanner> &banner() { return m_banner; }
    const std::optional<HomeBanner> &banner() const { return m_banner; }
    // The banner changed since it was last placed over the window.
    bool bannerMoved() const { return m_banner != m_bannerPlaced; }
    // Places the banner's card over the window that holds the screen (or takes it away).
    void placeBanner();
    // Takes the banner's card away (the screen goes).
    void dropEntry();

    void fireAlert(const QString &body, const QString &threadKey, const QString &title, AlertOpts opts = {});
    // The end of an incoming message's handling once it is staged and saved: marks the
    // watched thread read, or announces the message when the alert rules allow.
    void alertFor(const TextMessage &message);
    // The same once the frame that shows the message is on screen: the messages of one
    // frame are handled in the order they came. A message that came to the chat on
    // screen was counted read then: its chat is marked read even if another chat opened
    // meanwhile, once for all its messages of that frame (the mark carries the newest).
    void alertAfterFrame(const TextMessage &message);
    QString alertBody(const Thread &thread, const TextMessage &message) const;
    QString alertFace(const Thread &thread, const QString &senderID) const;
    // One line, cut after a number of user-perceived characters.
    static QString clipAlert(const QString &text);
    // How long an in-app banner stays.
    static constexpr int64_t kBannerMs = 5000;

private:
    struct Queued {
        TextMessage message;
        bool watched = false; // its chat was on screen when it came
    };
    void alertFor(const TextMessage &message, QSet<QString> &marked);
    void markOnce(const QString &threadKey, QSet<QString> &marked);
    void alertQueued();

    HomePageState &m_home;
    QList<Queued> m_queued; // waiting for the frame that shows them
    std::optional<HomeBanner> m_banner;
    std::optional<HomeBanner> m_bannerPlaced;
    QPointer<QObject> m_bannerEntry;
};

} // namespace mv
