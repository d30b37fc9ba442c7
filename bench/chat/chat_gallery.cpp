// chat_gallery: the message list filled with sample chats, a direct and a group chat in
// the light and the dark theme, on the chat's backdrop; grabbed to PNG files.
//
//   chat_gallery --grab <folder>      writes chat-direct-light.png, chat-group-dark.png...
//   chat_gallery                      shows the group chat in a window

#include "chat_probes.h"
#include "chat_samples.h"

#include "chat/message_list.h"
#include "core/appearance.h"
#include "core/lang.h"
#include "ui/kit/chat_look.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>

using namespace mv;

namespace {

QWidget *makeChat(bool group, MessageListState *state)
{
    auto *wall = new samples::ChatWall;
    auto *layout = new QVBoxLayout(wall);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *list = new MvMessageList(state);
    layout->addWidget(list);
    const auto chat = samples::makeChat(group ? 26 : 22, group);
    list->setInputs(samples::inputsFor(chat, group));
    return wall;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyUiFontFamilies();
    mvApplyLang(MvLang::zh);
    installChatLook();
    QString folder;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--grab")
            folder = QString::fromLocal8Bit(argv[i + 1]);
    if (folder.isEmpty()) {
        MessageListState state;
        QWidget *w = makeChat(true, &state);
        w->resize(760, 900);
        w->show();
        return app.exec();
    }
    setMotionEnabled(false);
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
        for (const bool group : {false, true}) {
            MessageListState state;
            OverlayHost host;
            QWidget *chat = makeChat(group, &state);
            host.navigator()->pushRoute(chat, RouteOptions::page(QStringLiteral("/chat")));
            host.resize(760, 900);
            host.show();
            settleFrames(20);
            const QString file = folder + QStringLiteral("/chat-%1-%2.png")
                                              .arg(group ? QStringLiteral("group") : QStringLiteral("direct"),
                                                   dark ? QStringLiteral("dark") : QStringLiteral("light"));
            host.grab().save(file);
            std::printf("%s\n", qPrintable(file));
        }
    }
    return 0;
}
