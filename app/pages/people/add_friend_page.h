#pragma once
// AddFriendPage ("添加好友"): finds a user by user ID or public custom ID and sends a
// friend request with an optional greeting, or opens a direct chat with the user found.
// It closes with true once a request was sent. Lookups are numbered: an answer that is
// not the latest lookup's is dropped, so the card always shows the ID in the field.

#include "services/person.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class AuthField;
class JbText;
class PageBar;
class PageButton;
class SocialApi;

class AddFriendPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SocialApi> social;
        QString myID;
        QString initialID; // looked up once the page is first shown
        std::function<void(const Person &)> onChat; // opens a direct chat with the user found
    };
    explicit AddFriendPage(Inputs in, QWidget *parent = nullptr);

    // The ID to look up once the page is first shown (before it is shown).
    void setInitialID(const QString &id);
    QCoro::Task<> lookup();
    QCoro::Task<> send();

    const std::optional<Person> &found() const { return m_found; }
    const QString &note() const { return m_note; }
    bool searching() const { return m_searching; }
    bool sending() const { return m_sending; }
    std::optional<bool> mayWrite() const { return m_mayWrite; }

    AuthField *idField() const { return m_id; }
    AuthField *greetingField() const { return m_greeting; }
    PageButton *findButton() const { return m_find; }
    PageButton *sendButton() const { return m_send; }
    PageButton *chatButton() const { return m_chat; }
    // Whether the card of the user found is shown.
    bool showsCard() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    QWidget *initialFocus() override;

private:
    void refresh();

    Inputs m_in;
    std::optional<Person> m_found;
    QString m_note;
    bool m_searching = false;
    bool m_sending = false;
    std::optional<bool> m_mayWrite;
    quint64 m_lookupSerial = 0; // the latest lookup's number
    bool m_startLookupDone = false;

    PageBar *m_bar = nullptr;
    AuthField *m_id = nullptr;
    PageButton *m_find = nullptr;
    JbText *m_noteText = nullptr;
    QWidget *m_card = nullptr;
    QWidget *m_cardHolder = nullptr;
    AuthField *m_greeting = nullptr;
    PageButton *m_send = nullptr;
    PageButton *m_chat = nullptr;
};

} // namespace mv
