#pragma once
// Where the official sticker art comes from and under which licence, and who answers for
// packs that users make or import. A fixed page: no state and no service calls; only
// the link taps need a network.

#include "ui/toolkit/navigator.h"

#include <QList>
#include <QString>

namespace mv::stickers {

// One art set: its name (shown as it is), the description (translated) and its page.
struct ArtCredit {
    QString name;
    QString description;
    QString url;
};

// The two art sets, in the page's order.
QList<ArtCredit> artCredits();
// The note under them (translated).
QString stickerCreditsNote();

class StickerCreditsPage : public MvPage {
    Q_OBJECT
public:
    explicit StickerCreditsPage(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mv::stickers
