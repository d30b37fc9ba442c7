/*
 * Turns group notifications into stored text lines, and writes and reads the JSON card of
 * group-notice messages. For a notification, the detail object is found first, user names are
 * drawn from it, and the line is put together from them. For a message, noticeCard decides whether
 * it is a group notice at all, and the readers of pictures, shown text and body all go through it.
 * The body builds on the shown text, so the hint that the card repeats is cut before the mention
 * line is looked for.
 */
#include "core/group_notice_texts.h"

#include "core/json.h"
#include "core/lang.h"

#include <QRegularExpression>

namespace mv {

namespace {

// The detail object of a notification's content, if it has one.
std::optional<json::object> noticeDetail(const QString &content)
{
    auto object = parseJsonObject(content.toUtf8());
    if (!object)
        return std::nullopt;
    const json::value &detail = jsonAt(*object, "detail");
    // The detail may be JSON held in a string, which needs a second parse. Text that is not JSON
    // ends the search, while an empty string falls through to the checks below.
    if (const auto *text = detail.if_string(); text && !text->empty()) {
        auto parsed = parseJson(QByteArray(text->data(), qsizetype(text->size())));
        if (!parsed)
            return std::nullopt;
        if (parsed->is_object())
            return std::move(parsed->as_object());
    }
    if (const auto *o = detail.if_object())
        return *o;
    // Without a usable detail the content may itself be the detail; one of these keys is taken as
    // the sign of that. A memberList alone is not enough.
    for (const char *key : {"group", "invitedUserList", "opUser", "entrantUser"}) {
        if (object->contains(key))
            return object;
    }
    return std::nullopt;
}

QString userName(const json::value &user)
{
    const auto *o = user.if_object();
    if (!o)
        return {};
    const QString nickname = jsonText(*o, "nickname").trimmed();
    if (!nickname.isEmpty())
        return nickname;
    return jsonText(*o, "userID");
}

QStringList userNames(const json::value &users)
{
    QStringList names;
    if (const auto *a = users.if_array()) {
        for (const auto &u : *a) {
            const QString name = userName(u);
            if (!name.isEmpty())
                names << name;
        }
    }
    return names;
}

// An integer unchanged; anything else parsed from its text form, 0 when it is no integer.
int64_t wholeNumber(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    return parseIntText(textForm(v)).value_or(0);
}

// The card of a group-notice message, when the message is one.
std::optional<json::object> noticeCard(const TextMessage &m)
{
    // The substring test spares a message without that word the JSON parse; the type key then
    // decides.
    if (!m.serviceKind().isEmpty() || !m.mediaKind().isEmpty() || !m.card().contains(u"groupNotice"))
        return std::nullopt;
    auto card = parseJsonObject(m.card().toUtf8());
    if (!card || jsonText(*card, "type") != u"groupNotice")
        return std::nullopt;
    return card;
}

} // namespace

QString groupCreatedLine(const QString &creatorName, const QString &groupName, const QStringList &memberNames)
{
    QString creator = creatorName.trimmed();
    if (creator.isEmpty())
        creator = L("有人");
    const QString name = groupName.trimmed();
    const QString phrase = name.isEmpty() ? L("群组") : storeL("群组「%s」", name);
    // The creator comes first and takes part in the duplicate check: creator 张三 with members 张三
    // and 李四 lists 张三、李四. A creator alone gets no member line.
    QStringList names{creator};
    for (const QString &member : memberNames) {
        const QString n = member.trimmed();
        if (!n.isEmpty() && !names.contains(n))
            names << n;
    }
    QString line = storeL("%s 创建了%s", creator, phrase);
    if (names.size() > 1)
        line += QChar(u'\n') + storeL("群成员：%s", names.join(QStringLiteral("、")));
    return line;
}

std::optional<QString> groupNoticeText(int64_t contentType, const QString &content)
{
    if (contentType != 1501 && contentType != 1509 && contentType != 1510)
        return std::nullopt;
    const auto detail = noticeDetail(content);
    if (!detail)
        return std::nullopt;
    if (contentType == 1501) {
        const QString groupName = jsonText(jsonMap(*detail, "group"), "groupName");
        return groupCreatedLine(userName(jsonAt(*detail, "opUser")), groupName,
                                userNames(jsonAt(*detail, "memberList")));
    }
    if (contentType == 1509) {
        const QStringList invited = userNames(jsonAt(*detail, "invitedUserList"));
        // Without an invited name there is no line at all, while a missing inviter is only
        // replaced by a placeholder.
        if (invited.isEmpty())
            return std::nullopt;
        QString inviter = userName(jsonAt(*detail, "opUser"));
        if (inviter.isEmpty())
            inviter = L("有人");
        return storeL("%s 邀请 %s 加入了群组", inviter, invited.join(QStringLiteral("、")));
    }
    const QString entrant = userName(jsonAt(*detail, "entrantUser"));
    if (entrant.isEmpty())
        return std::nullopt;
    return storeL("%s 加入了群组", entrant);
}

std::optional<QString> groupNameHint(const QString &text)
{
    // The name runs to the first closing bracket. The created line of an unnamed group has no
    // brackets, so it yields none.
    static const QRegularExpression quoted(QStringLiteral("群组「([^」]+)」"));
    const auto match = quoted.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(1).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString groupNoticeCard(const QString &hint, const std::vector<json::object> &pictures)
{
    json::object card;
    card["type"] = "groupNotice";
    if (!pictures.empty()) {
        json::array images;
        for (const auto &p : pictures)
            images.push_back(p);
        card["images"] = std::move(images);
    }
    if (!hint.isEmpty())
        card["hint"] = jstr(hint);
    return toJsonText(card);
}

QList<GroupNoticePicture> groupNoticePictures(const TextMessage &message)
{
    QList<GroupNoticePicture> out;
    const auto card = noticeCard(message);
    if (!card)
        return out;
    const auto *images = jsonAt(*card, "images").if_array();
    if (!images)
        return out;
    for (const auto &item : *images) {
        const auto *o = item.if_object();
        if (!o)
            continue;
        const QString url = jsonText(*o, "url");
        if (!url.startsWith(u"http"))
            continue;
        out.append({url, wholeNumber(jsonAt(*o, "w")), wholeNumber(jsonAt(*o, "h"))});
    }
    return out;
}

QString groupNoticeShownText(const TextMessage &message)
{
    const auto card = noticeCard(message);
    const QString hint = card ? jsonText(*card, "hint") : QString();
    if (hint.isEmpty())
        return message.text();
    // The line break belongs to the ending, so only a hint on its own last line is cut. Hello, a
    // break and the hint Tap show Hello; a text that is just Tap stays whole.
    const QString ending = QChar(u'\n') + hint;
    if (message.text().endsWith(ending))
        return message.text().left(message.text().size() - ending.size());
    return message.text();
}

std::optional<QString> groupNoticeBody(const TextMessage &message)
{
    if (!noticeCard(message))
        return std::nullopt;
    const QString shown = groupNoticeShownText(message);
    if (shown.startsWith(u'@')) {
        // The text begins with @, so a break is never at 0: it follows the mention line or is
        // missing (-1). "@all", a break and "Meeting" give "Meeting". If only blanks follow the
        // break, the mention itself is returned at the end.
        const qsizetype lineBreak = shown.indexOf(QChar(u'\n'));
        if (lineBreak > 0) {
            const QString rest = shown.mid(lineBreak + 1).trimmed();
            if (!rest.isEmpty())
                return rest;
        } else if (lineBreak < 0 && !groupNoticePictures(message).isEmpty()) {
            // A mention with no further line, possibly because its hint was just cut, stands for
            // its pictures.
            return L("[图片]");
        }
    }
    return shown.trimmed();
}

} // namespace mv
