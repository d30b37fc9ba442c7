#pragma once
// CreateChannelPage ("新建频道"): an optional picture, a name, an optional about text and
// the kind (private unless "公开频道" is chosen). "创建" makes the channel, then uploads the
// picture for it; the page closes with the new ChannelInfo (as a QVariant). A picture
// that fails to go up still returns the channel, without it.

#include "bridge/picked_file.h"
#include "pages/settings/picture_square.h"
#include "services/channel_info.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class AuthTextButton;
class ChannelApi;
class MvPressable;
class ProfileField;
class SettingsChoiceRow;
class SocialApi;

inline constexpr int kChannelNameMax = 40;
inline constexpr int kChannelAboutMax = 255;

class CreateChannelPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<ChannelApi> api;
        std::shared_ptr<SocialApi> social; // the picture's upload only
        // The picture picker ("image/*"); none: the plain file picker.
        std::function<QCoro::Task<std::optional<PickedFile>>()> pick;
        // Cuts the picked picture square (the crop page); none: the centre square.
        SquarePicture square;
    };
    explicit CreateChannelPage(Inputs in, QWidget *parent = nullptr);

    QCoro::Task<> pickFace();
    QCoro::Task<> create();
    void setPublic(bool isPublic);

    bool isPublic() const { return m_public; }
    bool busy() const { return m_busy; }
    const std::optional<QByteArray> &face() const { return m_face; }
    ProfileField *nameField() const { return m_name; }
    ProfileField *aboutField() const { return m_about; }
    AuthTextButton *createButton() const { return m_create; }
    MvPressable *faceButton() const { return m_faceButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QWidget *initialFocus() override;

private:
    void refresh();

    Inputs m_in;
    bool m_public = false;
    bool m_busy = false;
    std::optional<QByteArray> m_face;
    ProfileField *m_name = nullptr;
    ProfileField *m_about = nullptr;
    AuthTextButton *m_create = nullptr;
    MvPressable *m_faceButton = nullptr;
    QList<SettingsChoiceRow *> m_kinds;
};

} // namespace mv
