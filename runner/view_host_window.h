#pragma once
// The main window: it hosts the application library's content and owns the channels.

#include "embed/app_entry.h"
#include "embed/local_messenger.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace mv {

class ViewHostWindow : public QWidget, public embed::HostView {
    Q_OBJECT
public:
    explicit ViewHostWindow(QWidget *parent = nullptr);
    ~ViewHostWindow() override;

    // Sets up the shell (tray, placement) and the channels, then loads data/libapp.so
    // beside the program and starts it with the arguments. The window stays hidden.
    // False (with errorString) when the library or its entry point is missing or the
    // application refused to start.
    bool create(const QString &libraryFile, const QList<QByteArray> &arguments);
    const QString &errorString() const { return m_error; }

    embed::BinaryMessenger *hostMessenger() { return m_messengers.host(); }

    // Runs once, after the first frame of the content was painted.
    void onFirstFrame(std::function<void()> callback);
    // Runs once, after the first frame that shows the start screen (the sign-in page
    // rather than the splash); with the first frame when that one shows it already.
    void onStartScreenFrame(std::function<void()> callback);

    // embed::HostView
    QWidget *window() override { return this; }
    void setContent(QWidget *content) override;
    void startScreenShown() override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    embed::LocalMessengerPair m_messengers;
    QWidget *m_content = nullptr;
    QString m_error;
    std::function<void()> m_firstFrame;
    std::function<void()> m_startScreenFrame;
    bool m_framed = false;
    bool m_startScreenPending = false;
    bool m_registered = false;
};

} // namespace mv
