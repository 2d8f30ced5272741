#pragma once

#include "clnmessagedevezorur_export.h"

#include <QDateTime>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// The content of one message. A message holds exactly one body (or none for a placeholder or
// content this client does not know); the class says what kind of content it is. Bodies are
// made by their factories, always on the heap and owned through MCMessageBodyPtr, so an
// asynchronous operation can keep its body alive.
//
// This header holds the root and the bodies without text or files; text bodies are in
// MCTextMessageBody.h, file-carrying bodies in MCFileMessageBody.h.
class CLNMESSAGEDEVEZORUR_EXPORT MCMessageBody : public std::enable_shared_from_this<MCMessageBody> {
public:
    virtual ~MCMessageBody();

    // The root reads nothing from a record.
    static std::shared_ptr<MCMessageBody> bodyWithRaw(const QVariantMap& raw);

    // An empty dictionary; kept for callers that serialise a body on its own.
    QVariantMap raw() const;
    // The text the store keeps for searching and that log lines may show in place of content.
    virtual QString description() const;

protected:
    MCMessageBody() = default;
    MCMessageBody(const MCMessageBody&) = default;
    MCMessageBody& operator=(const MCMessageBody&) = default;
};

using MCMessageBodyPtr = std::shared_ptr<MCMessageBody>;

// A revoked message: no content at all.
class CLNMESSAGEDEVEZORUR_EXPORT MCRevokeMessageBody : public MCMessageBody {
public:
    static std::shared_ptr<MCRevokeMessageBody> create();
    static std::shared_ptr<MCRevokeMessageBody> bodyWithRaw(const QVariantMap& raw);
    QString description() const override; // "被用户撤回的消息"
};

// An article card (service accounts, forwarded articles).
class CLNMESSAGEDEVEZORUR_EXPORT MCArticleMessageBody : public MCMessageBody {
public:
    static std::shared_ptr<MCArticleMessageBody> create();
    // "title", "subTitle", "picUrl" and "detailUrl" of one article record.
    static std::shared_ptr<MCArticleMessageBody> bodyWithRaw(const QVariantMap& raw);

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QString subtitle() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle) { m_subtitle = subtitle; }
    QUrl imageURL() const { return m_imageURL; }
    void setImageURL(const QUrl& url) { m_imageURL = url; }
    QUrl webLink() const { return m_webLink; }
    void setWebLink(const QUrl& url) { m_webLink = url; }

    QString description() const override; // the title

    // Height of the article card in a cell of that width: title, cover picture and summary.
    double height4message(double width) const;
    // The box the text takes in that font, wrapped within maxSize.
    static QSizeF text(const QString& text, const QFont& font, const QSizeF& maxSize);

private:
    QString m_title;
    QString m_subtitle;
    QUrl m_imageURL;
    QUrl m_webLink;
};

// A call record. The four subclasses say which kind of call it was.
class CLNMESSAGEDEVEZORUR_EXPORT MCAgoraAbstractMessageBody : public MCMessageBody {
public:
    // The abstract record reads nothing.
    static std::shared_ptr<MCAgoraAbstractMessageBody> bodyWithRaw(const QVariantMap& raw);

    bool success() const { return m_success; }
    void setSuccess(bool success) { m_success = success; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }

    // "通话时长 mm:ss" (or "hh:mm:ss" from one hour on) for a connected call, else "未接通".
    QString description() const override;
    // The word the stored form names the call kind with ("AUDIO", "VIDEO", "CAAS", "TWILLIO").
    virtual QString agoraWord() const = 0;

protected:
    MCAgoraAbstractMessageBody() = default;

private:
    bool m_success = false;
    double m_duration = 0;
};

class CLNMESSAGEDEVEZORUR_EXPORT MCAgoraVideoMessageBody : public MCAgoraAbstractMessageBody {
public:
    static std::shared_ptr<MCAgoraVideoMessageBody> create();
    static std::shared_ptr<MCAgoraVideoMessageBody> bodyWithRaw(const QVariantMap& raw);
    QString agoraWord() const override;
};

class CLNMESSAGEDEVEZORUR_EXPORT MCAgoraAudioMessageBody : public MCAgoraAbstractMessageBody {
public:
    static std::shared_ptr<MCAgoraAudioMessageBody> create();
    static std::shared_ptr<MCAgoraAudioMessageBody> bodyWithRaw(const QVariantMap& raw);
    QString agoraWord() const override;
};

// Telephone conference.
class CLNMESSAGEDEVEZORUR_EXPORT MCAgoraCAASMessageBody : public MCAgoraAbstractMessageBody {
public:
    static std::shared_ptr<MCAgoraCAASMessageBody> create();
    static std::shared_ptr<MCAgoraCAASMessageBody> bodyWithRaw(const QVariantMap& raw);
    QString agoraWord() const override;
};

class CLNMESSAGEDEVEZORUR_EXPORT MCAgoraTWILLIOMessageBody : public MCAgoraAbstractMessageBody {
public:
    static std::shared_ptr<MCAgoraTWILLIOMessageBody> create();
    static std::shared_ptr<MCAgoraTWILLIOMessageBody> bodyWithRaw(const QVariantMap& raw);
    QString agoraWord() const override;
};

// A questionnaire posted in a group.
class CLNMESSAGEDEVEZORUR_EXPORT MCVoteMessageBody : public MCMessageBody {
public:
    static std::shared_ptr<MCVoteMessageBody> create();
    // "content" -> voteContent, "extAttr0" -> voteId (kept as received: text or number).
    static std::shared_ptr<MCVoteMessageBody> bodyWithRaw(const QVariantMap& raw);

    QVariant voteId() const { return m_voteId; }
    void setVoteId(const QVariant& voteId) { m_voteId = voteId; }
    QString voteContent() const { return m_voteContent; }
    void setVoteContent(const QString& content) { m_voteContent = content; }

    QString description() const override; // voteContent

    // The questionnaire page for this user. The address carries the session token: it is
    // never written to a log line as it stands.
    QUrl voteURLWithGroupId(qint32 groupId) const;

private:
    QVariant m_voteId;
    QString m_voteContent;
};

// A group lottery.
class CLNMESSAGEDEVEZORUR_EXPORT MCLotteryMessageBody : public MCMessageBody {
public:
    static std::shared_ptr<MCLotteryMessageBody> create();
    // "content" title, "extAttr0" lotteryId, "extAttr1" awardCount (1 when absent),
    // "extAttr2" openTime in ms since 1970, "source" picture when not empty.
    static std::shared_ptr<MCLotteryMessageBody> bodyWithRaw(const QVariantMap& raw);

    QVariant lotteryId() const { return m_lotteryId; }
    void setLotteryId(const QVariant& lotteryId) { m_lotteryId = lotteryId; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QDateTime openTime() const { return m_openTime; }
    void setOpenTime(const QDateTime& time) { m_openTime = time; }
    int awardCount() const { return m_awardCount; }
    void setAwardCount(int count) { m_awardCount = count; }
    QUrl lotteryImageURL() const { return m_lotteryImageURL; }
    void setLotteryImageURL(const QUrl& url) { m_lotteryImageURL = url; }

    QString description() const override; // the title
    // True once the draw time has passed; false while no draw time is known.
    bool expired() const;

private:
    QVariant m_lotteryId;
    QString m_title;
    QDateTime m_openTime;
    int m_awardCount = 0;
    QUrl m_lotteryImageURL;
};
