#pragma once
// The header of the feed and of a person's moments page (MomentCover): the wide
// cover picture, the owner's name and avatar over its lower edge, the bio below. On
// the own cover a tap offers "更换封面": pick, crop, shrink, upload, save.
//
// MomentsProfileRow is the moments row of a person's profile: "朋友圈" and the first
// four thumbnails of that person's recent posts.

#include "moments/moments_hub.h"
#include "services/pickers.h"
#include "ui/kit/kit_pressable.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPainter;

namespace mv {

class JbAvatar;
class MomentPicture;

class MomentCover : public JbFocusPressable {
    Q_OBJECT
public:
    struct Inputs {
        MomentsHub *hub = nullptr;
        QString userID;
        QString name;
        QString face;
        QString cover; // not starting with "http": no cover
        QString bio;
        std::function<void(const QString &url)> onCover;
        std::function<void()> onOwner; // none: a tap on the avatar does nothing
        // Picks a picture; none: the system's picker.
        std::function<QCoro::Task<std::optional<PickedFile>>()> pick;
        // Places the picture in the cover's frame and gives the PNG crop, or none; none:
        // the cover crop page.
        std::function<QCoro::Task<std::optional<QByteArray>>(QWidget *context, QByteArray bytes)> crop;
        // Shrinks the crop before the upload; none: the shared shrinker.
        std::function<QCoro::Task<QByteArray>(QByteArray)> shrink;
    };

    explicit MomentCover(Inputs inputs, QWidget *parent = nullptr);

    bool own() const;
    bool uploading() const { return m_uploading; }
    bool showsPicture() const { return m_in.cover.startsWith(QLatin1String("http")); }
    QString bioShown() const;
    QWidget *avatarButton() const { return m_owner; }

    // "更换封面" beside the picture, then the picked file used.
    QCoro::Task<void> change();
    // The picked file (or the picker's error text) cropped, uploaded and saved.
    QCoro::Task<void> useFile(std::optional<PickedFile> file, QString error = {});

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintOver(QPainter &p); // over the picture: name, uploading layer, focus ring
    void resizeEvent(QResizeEvent *event) override;

private:
    double coverHeight() const;
    void place();

    Inputs m_in;
    bool m_uploading = false;
    MomentPicture *m_picture = nullptr;
    QWidget *m_overlay = nullptr;
    JbFocusPressable *m_owner = nullptr;
    JbAvatar *m_avatar = nullptr;
    QLabel *m_bio = nullptr;
    QTimer *m_spin = nullptr;
    int m_angle = 0;
};

// The label and MIME type of an uploaded cover from its bytes: a PNG stays a PNG.
struct CoverFileKind {
    QString type;
    QString name;
};
CoverFileKind coverFileKind(const QByteArray &bytes);

class MomentsProfileRow : public JbFocusPressable {
    Q_OBJECT
public:
    MomentsProfileRow(MomentsHub *hub, QString userID, std::function<void()> onOpen, QWidget *parent = nullptr);
    const QStringList &thumbs() const { return m_thumbs; }
    // Fetches the thumbnails (once, when first shown).
    QCoro::Task<void> load();
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QPointer<MomentsHub> m_hub;
    QString m_userID;
    QStringList m_thumbs;
    QList<MomentPicture *> m_pictures;
    bool m_loaded = false;
};

} // namespace mv
