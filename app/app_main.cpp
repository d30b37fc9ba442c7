// The exported entry point of libapp.so: the program calls it once, on the UI thread,
// after its window exists.

#include "embed/app_entry.h"
#include "home/home_page.h"
#include "shell/default_seams.h"
#include "shell/app_start.h"

#include <QByteArray>
#include <QList>

extern "C" __attribute__((visibility("default"))) int zindle_app_main(const embed::AppStart *start)
{
    if (!start || start->abiVersion != embed::kAppAbiVersion || !start->messenger || !start->host)
        return 2;
    QList<QByteArray> args;
    for (int i = 0; i < start->argc; ++i)
        args << QByteArray(start->argv[i] ? start->argv[i] : "");
    // The application's seams; the signed-in page is the home screen.
    auto seams = mv::makeShellSeams();
    seams->homePage = [](const mv::Seams &shell, const mv::Session &session, bool fresh,
                         const QString &openKey) -> QWidget * { return new mv::HomePage(shell, session, fresh, openKey); };
    return mv::appMain(args, start->messenger, start->host, std::move(seams));
}
