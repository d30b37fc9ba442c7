#pragma once
// BlacklistPage ("黑名单"): the people the user has blocked. A row opens the person page
// in its blocked mode; after an unblock there the list loads again, and a request to
// open the chat goes to the opener. The page never closes itself.

#include "services/person.h"
#include "pages/settings/settings_page.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace mv {

class SocialApi;

struct BlacklistInputs {
    std::shared_ptr<SocialApi> api;
    QString userID{};
    // Opens the chat with a user (the opener's way: at once in the split layout, by
    // closing the pushed page with "chat:" + the ID in the single pane).
    std::function<void(QString)> onOpenChat{};
    // Makes the person page of a blocked person; `openChat` asks for the chat with the
    // person. It closes with "unblock" after an unblock. None until the people pages
    // bring the person page: rows open nothing.
    std::function<QWidget *(const Person &person, std::function<void(QString)> openChat)> personPage{};
};

class BlacklistPage : public SettingsPage {
    Q_OBJECT
public:
    explicit BlacklistPage(BlacklistInputs inputs, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    const QList<Person> &people() const { return m_people; }
    QString error() const { return m_error; }
    // The text the body shows instead of rows (the error or the empty list's), else "".
    QString bodyText() const;
    // The rows shown, one per person, in list order.
    QList<QWidget *> rows() const;

    QCoro::Task<void> load();
    QCoro::Task<void> openPerson(Person person);

protected:
    void envChanged(int changes) override;

private:
    void build();

    BlacklistInputs m_in;
    bool m_loading = true;
    QList<Person> m_people;
    QString m_error;
    QList<QWidget *> m_rows;
};

} // namespace mv
