/*
 * Converts channel and group cards between records and JSON text, and builds and recognises the
 * app's own join links. Reading goes from text to JSON to a checked record, with nullopt for
 * whatever does not fit. The link builders, the label test and pastedInvite() belong together: a
 * label line followed by a link, as the cards write it, is what pastedInvite() takes apart again.
 * A public card carries a join code and a private one a ticket, and the writers keep the two from
 * mixing.
 */
#include "services/cards.h"

#include "core/endpoints.h"
#include "core/json.h"
#include "core/lang.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace mv {

namespace {

// Compared with a lower-cased scheme in mvInviteLink(), so this has to stay in lower case.
const QString kScheme = QStringLiteral("zindle-test");

QString origin() { return QStringLiteral("https://") + Endpoints::site(); }

// The JSON object of a card text, following a card nested as JSON text under "content".
std::optional<json::object> cardObject(const QString &text)
{
    const std::optional<json::value> v = parseJson(text);
    if (!v || !v->is_object())
        return std::nullopt;
    json::object o = jsonMap(*v);
    const json::value &id = jsonAt(o, "groupID");
    // Unwraps one level only, and only when the outer object has no groupID of its own; an outer
    // card with an ID wins over its content.
    if ((id.is_null()) && jsonAt(o, "content").is_string()) {
        const std::optional<json::value> inner = parseJson(jsonText(o, "content"));
        if (!inner)
            return std::nullopt;
        if (inner->is_object())
            return jsonMap(*inner);
    }
    // Also reached when the nested text is valid JSON but not an object. The outer object then
    // still lacks a groupID, so GroupCard::from() turns it down.
    return o;
}

} // namespace

bool isOwnLinkHost(const QString &host)
{
    const QString h = host.toLower();
    const QString site = Endpoints::site().toLower();
    // The comparison is of whole host names, so other subdomains do not count as own. The
    // emptiness tests matter: with an unset site or service host, a link without a host would
    // otherwise compare equal to it.
    return (!site.isEmpty() && (h == site || h == QStringLiteral("www.") + site))
           || (!Endpoints::host().isEmpty() && h == Endpoints::host().toLower());
}

bool isJoinCode(const QString &text)
{
    // Static, so the expression is compiled once and not on each call.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{10,32}$"));
    return pattern.match(text).hasMatch();
}

QString mvChannelLinkOf(const QString &code) { return origin() + QStringLiteral("/?join=") + code; }

QString mvGroupLinkOf(const QString &code) { return origin() + QStringLiteral("/?group=") + code; }

std::optional<InviteLink> mvInviteLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // The app's own scheme is accepted whatever the host; web links must also pass the host test.
    const bool own = ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && isOwnLinkHost(url.host()))
                     || scheme == kScheme;
    if (!own)
        return std::nullopt;
    const QUrlQuery query(url);
    // Percent escapes are decoded before the form is tested. A "join" value of the wrong form does
    // not end the search: "group" is tried next, then "channel". With two valid codes, "join"
    // wins.
    const QString join = query.queryItemValue(QStringLiteral("join"), QUrl::FullyDecoded);
    if (isJoinCode(join))
        return InviteLink{QStringLiteral("channel"), join};
    const QString group = query.queryItemValue(QStringLiteral("group"), QUrl::FullyDecoded);
    if (isJoinCode(group))
        return InviteLink{QStringLiteral("group"), group};
    // Such a link names the channel by its ID and holds no usable code, so the caller learns that
    // it was an invite but gets nothing to join with.
    if (isChannelID(query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded)))
        return InviteLink{QStringLiteral("expired"), QString()};
    return std::nullopt;
}

std::optional<InviteLink> pastedInvite(const QString &text)
{
    QStringList lines;
    // Blank lines are dropped before counting, so a label, an empty line and a link still count as
    // two lines, while any third line with text makes it an ordinary message.
    for (const QString &line : text.trimmed().split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            lines.append(t);
    }
    if (lines.isEmpty() || lines.size() > 2)
        return std::nullopt;
    // With a single line, first and last are the same, and that line must itself be the link.
    if (lines.size() == 2 && !isCardLabel(lines.first()))
        return std::nullopt;
    const std::optional<InviteLink> link = mvInviteLink(lines.last());
    // An expired link is recognised by mvInviteLink() but is no invite to act on here, so it is
    // treated like ordinary text.
    if (!link || link->kind == QLatin1String("expired"))
        return std::nullopt;
    return link;
}

bool isCardLabel(const QString &line)
{
    for (const QString &label : {QStringLiteral("[公开频道] %s"), QStringLiteral("[公开群] %s")}) {
        // The untranslated label counts as a form as well, so the test does not depend on the
        // language the reader has chosen.
        QStringList forms{label};
        for (MvLang lang : {MvLang::en, MvLang::zhHant, MvLang::ja}) {
            const QString t = tableL(lang, label);
            if (!t.isEmpty())
                forms.append(t);
        }
        for (const QString &form : forms) {
            const qsizetype at = form.indexOf(QLatin1String("%s"));
            // Only the part before the placeholder is compared: for "[公开频道] %s" that is the first
            // 7 characters. A form with the placeholder at position 0 has an empty prefix, which
            // every line would match, hence the lower bound of 1.
            if (at >= 1 && line.startsWith(form.left(at)))
                return true;
        }
    }
    return false;
}

ChannelCard ChannelCard::of(const ChannelInfo &channel, const QString &ticket)
{
    ChannelCard c;
    c.channelID = channel.id;
    c.name = channel.title();
    c.face = channel.face;
    c.subs = channel.subs;
    c.isPublic = channel.isPublic;
    // Exactly one of the two credentials is taken over: the code for a public channel, the ticket
    // for a private one. The ticket argument is ignored for a public channel.
    c.code = channel.isPublic ? channel.invite : QString();
    c.ticket = channel.isPublic ? QString() : ticket;
    // A description of 120 characters stays whole; one of 200 becomes its first 120 plus the
    // ellipsis.
    c.about = channel.about.size() > 120 ? channel.about.left(120) + QStringLiteral("…") : channel.about;
    return c;
}

std::optional<ChannelCard> ChannelCard::from(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<json::value> v = parseJson(text);
    if (!v || !v->is_object())
        return std::nullopt;
    const json::object o = jsonMap(*v);
    // The type and a well-formed channel ID are the only requirements; the other fields are taken
    // as they come, so a sparse card still yields a record.
    if (jsonText(o, "type") != QLatin1String("channel") || !isChannelID(jsonText(o, "channelID")))
        return std::nullopt;
    ChannelCard c;
    c.channelID = jsonText(o, "channelID");
    c.name = jsonText(o, "name");
    c.face = jsonText(o, "face");
    c.subs = jsonInt(o, "subs");
    // get_bool() does not check the stored kind, so is_bool() has to come first. Anything but a
    // JSON true makes the card private.
    c.isPublic = jsonAt(o, "public").is_bool() && jsonAt(o, "public").get_bool();
    c.code = jsonText(o, "code");
    c.ticket = jsonText(o, "ticket");
    c.about = jsonText(o, "about");
    return c;
}

QString ChannelCard::toCard() const
{
    json::object o;
    o["type"] = "channel";
    o["channelID"] = jstr(channelID);
    o["name"] = jstr(name);
    o["face"] = jstr(face);
    o["subs"] = subs;
    o["public"] = isPublic;
    // The credential is written only for the matching kind, so a record read with both code and
    // ticket loses the wrong one when written again.
    if (isPublic && !code.isEmpty())
        o["code"] = jstr(code);
    if (!isPublic && !ticket.isEmpty())
        o["ticket"] = jstr(ticket);
    if (!about.isEmpty())
        o["about"] = jstr(about);
    return toJsonText(o);
}

// Plain text standing for the card. The public form puts label and link on separate lines, the
// shape pastedInvite() looks for; the private form gives no link.
QString ChannelCard::fallback() const
{
    if (isPublic)
        return storeL(QStringLiteral("[公开频道] %s"), name) + QLatin1Char('\n') + link();
    return storeL(QStringLiteral("[私有频道邀请] %s，请升级 Zindle 后查看"), name);
}

QString ChannelCard::link() const { return isPublic && !code.isEmpty() ? mvChannelLinkOf(code) : QString(); }

// True when the card lacks the credential its kind calls for: a public one without a code, a
// private one without a ticket.
bool ChannelCard::legacy() const { return isPublic ? code.isEmpty() : ticket.isEmpty(); }

std::optional<GroupCard> GroupCard::from(const QString &text)
{
    const std::optional<json::object> o = cardObject(text);
    // Unlike a channel card there is no type to check, and any non-empty groupID will do.
    if (!o || jsonText(*o, "groupID").isEmpty())
        return std::nullopt;
    GroupCard c;
    c.groupID = jsonText(*o, "groupID");
    c.name = jsonText(*o, "name");
    c.face = jsonText(*o, "face");
    c.members = jsonInt(*o, "members");
    c.isPublic = jsonAt(*o, "public").is_bool() && jsonAt(*o, "public").get_bool();
    c.code = jsonText(*o, "code");
    c.ticket = jsonText(*o, "ticket");
    return c;
}

// Writes the flat form, even if the card was read from one nested under "content".
QString GroupCard::toText() const
{
    json::object o;
    o["groupID"] = jstr(groupID);
    o["name"] = jstr(name);
    o["face"] = jstr(face);
    o["members"] = members;
    o["public"] = isPublic;
    if (isPublic && !code.isEmpty())
        o["code"] = jstr(code);
    if (!isPublic && !ticket.isEmpty())
        o["ticket"] = jstr(ticket);
    return toJsonText(o);
}

QString GroupCard::title() const
{
    const QString t = name.trimmed();
    // A name of blanks alone counts as no name.
    return t.isEmpty() ? L(QStringLiteral("群聊")) : t;
}

bool GroupCard::open() const { return isPublic && !code.isEmpty(); }

QString GroupCard::link() const { return open() ? mvGroupLinkOf(code) : QString(); }

QString GroupCard::copyText() const { return storeL(QStringLiteral("[公开群] %s"), title()) + QLatin1Char('\n') + link(); }

QString channelQuoteID(const QString &channelID, int64_t seq)
{
    // For seq 42 of channel "ch-0123456789ab" this gives "chp:ch-0123456789ab:42".
    return QStringLiteral("chp:") + channelID + QLatin1Char(':') + QString::number(seq);
}

std::optional<std::pair<QString, int64_t>> channelQuoteOf(const QString &text)
{
    if (!text.startsWith(QLatin1String("chp:")))
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char(':'));
    // A valid channel ID contains no colon, so a well-formed quote splits into exactly three
    // parts.
    if (parts.size() != 3 || !isChannelID(parts[1]))
        return std::nullopt;
    // An unreadable number does not reject the quote: the channel is kept and the seq becomes 0.
    return std::pair{parts[1], parseIntText(parts[2]).value_or(0)};
}

} // namespace mv
