#pragma once
// GroupNoticePage ("群公告"): a group's notice (up to 1000 characters and 9 pictures,
// with who updated it and when) to read, and for those who may, to write, change,
// publish or clear. New pictures go up one after another with a progress line; the page
// keeps the edit while anything changed (back asks first) and saves the notice on the
// service. Telling the group about it is the opener's (onPublished).

#include "bridge/picked_file.h"
#include "pages/settings/settings_page.h"
#include "services/group_room.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace mv {

class PageButton;
class ProfileField;
class SocialApi;

// The notice shows pictures in rows of three: the side of a tile for the width.
double noticeTileSide(double width);
// How many of `picked` pictures still fit beside `held` (at most 9 in all).
int noticePictureRoom(int held);
// Whether a picked file is a picture (its type, else its name's ending).
bool isNoticePicture(const PickedFile &file);
// The stamp line: "%s 更新于 %s" (or "更新于 %s" without a name), the time as mvDate and
// HH:mm; empty when the time is unknown (0).
QString noticeStamp(int64_t at, const QString &author, int64_t now);

class GroupNoticePage : public SettingsPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SocialApi> social;
        GroupRoom group;
        bool canEdit = false;
        std::function<QString(const QString &userID)> nameOf;
        // After a publish or a clear was saved, before the success toast.
        std::function<QCoro::Task<>(GroupRoom)> onPublished;
        // With the group as loaded when the page opens.
        std::function<void(GroupRoom)> onChanged;
        // Uploads one picture.
        std::function<QCoro::Task<NoticeImage>(PickedFile)> upload;
        // Lets the user pick up to n pictures (none: the album picker).
        std::function<QCoro::Task<QList<PickedFile>>(int n)> pick;
        // Shows the notice's pictures from the index (none: pictures are not tappable).
        std::function<void(QList<NoticeImage>, int index)> view;
    };
    explicit GroupNoticePage(Inputs in, QWidget *parent = nullptr);

    // Loads the group once when the page opens.
    QCoro::Task<> refresh();
    void edit();
    QCoro::Task<> addPictures();
    QCoro::Task<> cancel();
    QCoro::Task<> publish();
    void removeKept(int index);
    void removeNew(int index);
    void setText(const QString &text);

    bool dirty() const;
    const GroupRoom &group() const { return m_group; }
    bool editing() const { return m_editing; }
    bool busy() const { return m_busy; }
    const QString &progress() const { return m_progress; }
    QString text() const { return m_text; }
    const QList<NoticeImage> &keptPictures() const { return m_kept; }
    const QList<PickedFile> &newPictures() const { return m_new; }
    ProfileField *field() const { return m_field; }
    // Each picture tile in order (kept, then new; the add tile last when shown).
    QList<QWidget *> tiles() const { return m_tiles; }
    // The bar's actions: "编辑", or "取消" and "发布".
    QList<QWidget *> barActions() const { return m_actions; }

protected:
    bool willPop() override;
    void envChanged(int changes) override;
    QWidget *initialFocus() override;

private:
    void build();
    QWidget *grid(bool editView);
    void setBarAction(QWidget *action);

    Inputs m_in;
    GroupRoom m_group;
    QString m_text;
    bool m_editing = false;
    bool m_busy = false;
    QString m_progress;
    QList<NoticeImage> m_kept;
    QList<PickedFile> m_new;
    ProfileField *m_field = nullptr;
    QList<QWidget *> m_tiles;
    QList<QWidget *> m_actions;
    QPointer<QWidget> m_barAction;
};

} // namespace mv
