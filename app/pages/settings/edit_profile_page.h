#pragma once
// EditProfilePage ("编辑资料"): the signed-in user's avatar, nickname, bio and public ID,
// the own QR card and the e-mail. A new avatar is uploaded and written to the profile at
// once; "完成" writes the nickname and bio. It closes with true after "完成", with
// whether the avatar changed when the user goes back, and refuses to close from outside
// while a change runs.

#include "bridge/picked_file.h"
#include "pages/settings/picture_square.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace mv {

class AuthTextButton;
class JbAvatar;
class JbRoundButton;
class PageBar;
class ProfileField;
class SocialApi;

inline constexpr int kNicknameMax = 20;
inline constexpr int kBioMax = 100;

// The bio as it is saved: trimmed, then its first 100 user-perceived characters.
QString bioText(const QString &typed);

struct EditProfileInputs {
    std::shared_ptr<SocialApi> api;
    QString nickname{};
    QString bio{};
    QString userID{};
    QString email{};
    QString faceURL{};
    // The full-size avatar viewer (context, address, title). None until the people pages
    // bring the viewer: "查看大图" is not offered.
    std::function<void(QWidget *, QString, QString)> openFace{};
    // The picture picker ("image/*"); it throws a PickException with a message to show.
    // None: the plain file picker.
    std::function<QCoro::Task<std::optional<PickedFile>>()> pick{};
    // Cuts the picked picture square. None: the centre square (the crop page is not
    // built yet).
    SquarePicture square{};
};

// The custom-ID dialog: the trimmed text saved ("" clears the custom ID), or none when
// cancelled.
QCoro::Task<std::optional<QString>> showCustomIdEditor(QWidget *context, QString current);

class EditProfilePage : public MvPage {
    Q_OBJECT
public:
    explicit EditProfilePage(EditProfileInputs inputs, QWidget *parent = nullptr);

    // The name shown: the nickname field trimmed, or the nickname the page opened with.
    QString shownName() const;
    QString publicID() const;
    QString faceURL() const { return m_face; }
    QString customID() const { return m_customID; }
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    bool changed() const { return m_changed; }

    ProfileField *nicknameField() const { return m_nickname; }
    ProfileField *bioField() const { return m_bio; }
    PageBar *pageBar() const { return m_bar; }
    AuthTextButton *doneButton() const { return m_done; }
    QWidget *avatarButton() const { return m_avatarButton; }
    AuthTextButton *viewButton() const { return m_view; }
    QWidget *idButton() const { return m_idButton; }
    JbRoundButton *qrButton() const { return m_qr; }
    JbRoundButton *copyButton() const { return m_copy; }
    QLabel *errorLabel() const { return m_errorLabel; }

    QCoro::Task<void> save();
    QCoro::Task<void> changeAvatar();
    QCoro::Task<void> editCustom();
    void copyID();
    void goBack();

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;
    bool willPop() override { return !m_busy; }
    QWidget *initialFocus() override;

private:
    void build();
    void refresh();
    void setBusy(bool busy);
    void setError(const QString &error);
    QCoro::Task<void> loadCustomID();

    EditProfileInputs m_in;
    QString m_face;
    QString m_customID;
    QString m_error;
    bool m_busy = false;
    bool m_changed = false;

    PageBar *m_bar = nullptr;
    AuthTextButton *m_done = nullptr;
    QWidget *m_avatarSlot = nullptr;
    QWidget *m_avatarButton = nullptr;
    JbAvatar *m_avatar = nullptr;
    AuthTextButton *m_view = nullptr;
    ProfileField *m_nickname = nullptr;
    ProfileField *m_bio = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_idButton = nullptr;
    QLabel *m_idText = nullptr;
    JbRoundButton *m_edit = nullptr;
    JbRoundButton *m_qr = nullptr;
    JbRoundButton *m_copy = nullptr;
};

} // namespace mv
