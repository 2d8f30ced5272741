#pragma once

#include <CLNMessage/MCMessageBody.h>

#include <QSizeF>
#include <QStringList>

class QTextDocument;

// A person the text names after an "@": the directory id, and the words that follow the "@"
// in the text for them (the name the sender's client wrote, spaces and all).
struct MCMention {
    QString employId;
    QString name;
    bool operator==(const MCMention&) const = default;
};

// Plain chat text (kinds 0, 10 and 15). `stringText` carries faces as codes; `attrText` is the
// document shown on screen. The document is made from the text when first asked for, on the
// thread that asks (the chat window's), not for every message read from the link.
class CLNMESSAGEDEVEZORUR_EXPORT MCTextMessageBody : public MCMessageBody {
public:
    static std::shared_ptr<MCTextMessageBody> create();
    // A null text is kept as the empty text.
    static std::shared_ptr<MCTextMessageBody> bodyWithStringText(const QString& text);
    // Faces of the document become codes.
    static std::shared_ptr<MCTextMessageBody> bodyWithAttrStr(const QTextDocument& document);
    // "content"; a missing or null "content" leaves the text null.
    static std::shared_ptr<MCTextMessageBody> bodyWithRaw(const QVariantMap& raw);

    QString stringText() const { return m_stringText; }
    // Changing the text drops a document made from the old one.
    void setStringText(const QString& text);
    // Null when there is no text. The document made is kept with the body.
    std::shared_ptr<QTextDocument> attrText() const;
    // The same document without keeping it (the kept one when there is one): a list that
    // measures and draws many messages keeps its documents in bounded caches of its own.
    std::shared_ptr<QTextDocument> transientAttrText() const;
    bool keepsAttrText() const { return m_attrText != nullptr; }
    void setAttrText(std::shared_ptr<QTextDocument> document);
    // Never filled: link positions live in the document's anchors.
    QStringList linkURLS() const { return m_linkURLS; }
    void setLinkURLS(const QStringList& urls) { m_linkURLS = urls; }
    // Whom the text mentions, as its sender's client picked them; set before the message is
    // shared. A reader shows each of these names whole even before it knows the group's members.
    QList<MCMention> mentions() const { return m_mentions; }
    void setMentions(const QList<MCMention>& mentions) { m_mentions = mentions; }

    // The text; more than 600 characters are cut to 600 followed by "...".
    QString description() const override;
    // The size the document takes at that width: at least 17 x 23, whole numbers. Keeps no
    // document.
    QSizeF textSize4Width(double width) const;

protected:
    // The document for the current text.
    virtual std::shared_ptr<QTextDocument> makeAttrText() const;

private:
    QString m_stringText;
    mutable std::shared_ptr<QTextDocument> m_attrText;
    QStringList m_linkURLS;
    QList<MCMention> m_mentions;
};

// A link (kind 9).
class CLNMESSAGEDEVEZORUR_EXPORT MCURLMessageBody : public MCTextMessageBody {
public:
    static std::shared_ptr<MCURLMessageBody> create();
    // "content" is the text and the link.
    static std::shared_ptr<MCURLMessageBody> bodyWithRaw(const QVariantMap& raw);

    QUrl url() const { return m_url; }
    // A valid URL also becomes the text.
    void setUrl(const QUrl& url);
    // Without touching the text (the readers set the text themselves).
    void setUrlOnly(const QUrl& url) { m_url = url; }

    QString description() const override; // the link, else "网址"

private:
    QUrl m_url;
};

struct MCCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const MCCoordinate&) const = default;
};

// A shared location (kind 8). A location read from a record keeps its text as
// "[位置]address(latitude,longitude)"; one built here has only address and position.
class CLNMESSAGEDEVEZORUR_EXPORT MCGPSMessageBody : public MCTextMessageBody {
public:
    static std::shared_ptr<MCGPSMessageBody> create();
    static std::shared_ptr<MCGPSMessageBody> bodyWithAddress(
        const QString& address, const MCCoordinate& location);
    static std::shared_ptr<MCGPSMessageBody> bodyWithRaw(const QVariantMap& raw);

    QString address() const { return m_address; }
    void setAddress(const QString& address) { m_address = address; }
    MCCoordinate gps() const { return m_gps; }
    void setGps(const MCCoordinate& gps) { m_gps = gps; }

    QString description() const override; // the address

    // The text after the first "]" (or from the start) up to the last "(" (to the end without one).
    QString parseGPSAddr() const;
    // "(lat,lon)" at the end of the text; (0, 0) when the text holds no such pair.
    MCCoordinate parseGPSLocation() const;

    // The static map picture of the position, or a null URL when no map service is set
    // (settings "CLNMessage/staticMapHost" and "CLNMessage/staticMapKey", both empty by
    // default): the chat window then shows a plain location card.
    QUrl url4baiduMap(const QSizeF& size) const;

private:
    QString m_address;
    MCCoordinate m_gps;
};

// A message of an external application (chat type 2000): a text and the app's back link.
class CLNMESSAGEDEVEZORUR_EXPORT MC3rdPartyMessageBody : public MCTextMessageBody {
public:
    static std::shared_ptr<MC3rdPartyMessageBody> create();
    // "corvanel://<appId>?<params>" picks the meeting, missed-call or attendance body by the
    // app id; any other back key gives the plain body.
    static std::shared_ptr<MC3rdPartyMessageBody> bodyWithStringText(
        const QString& text, const QString& backkey);

    QString backkey() const { return m_backkey; }
    void setBackkey(const QString& backkey) { m_backkey = backkey; }
    QString appId() const { return m_appId; }
    void setAppId(const QString& appId) { m_appId = appId; }

    QString description() const override; // the text, uncut
    virtual QString title() const; // "第三方消息"
    // The back key as a URL when it is an http(s) link, else null.
    QUrl httpURL4backkey() const;
    bool isCalendarMessage() const; // app id begins with "schedule.cal"
    // The number after the first "id=" of a calendar message's back key, else 0.
    qint64 eventId4Calendar() const;

protected:
    // The text as it stands (no faces, no links) in the chat font and paragraph style.
    std::shared_ptr<QTextDocument> makeAttrText() const override;

private:
    QString m_backkey;
    QString m_appId;
};

class CLNMESSAGEDEVEZORUR_EXPORT MC3rdMeetingMessageBody : public MC3rdPartyMessageBody {
public:
    static std::shared_ptr<MC3rdMeetingMessageBody> bodyWithParam(const QString& param); // "id="
    qint32 meetingId() const { return m_meetingId; }
    void setMeetingId(qint32 meetingId) { m_meetingId = meetingId; }
    QString title() const override; // "会议"

private:
    qint32 m_meetingId = 0;
};

class CLNMESSAGEDEVEZORUR_EXPORT MC3rdMissingCallMessageBody : public MC3rdPartyMessageBody {
public:
    static std::shared_ptr<MC3rdMissingCallMessageBody> bodyWithParam(const QString& param); // "userid="
    QString callerEmployId() const { return m_callerEmployId; }
    void setCallerEmployId(const QString& employId) { m_callerEmployId = employId; }
    QString title() const override; // "未接来电"

private:
    QString m_callerEmployId;
};

class CLNMESSAGEDEVEZORUR_EXPORT MC3rdCheckMessageBody : public MC3rdPartyMessageBody {
public:
    static std::shared_ptr<MC3rdCheckMessageBody> bodyWithParam(const QString& param); // "action="
    QString checkAction() const { return m_checkAction; }
    void setCheckAction(const QString& action) { m_checkAction = action; }
    QString title() const override; // "考勤"

private:
    QString m_checkAction;
};
