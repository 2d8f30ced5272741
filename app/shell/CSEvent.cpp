/*
 * Turns the server's schedule detail records into CSEvent objects, words their repeat settings for
 * display, and sends the two schedule requests. A detail reply is first checked for failure; its
 * "resObj" map then goes through initEventDic, which fills a new event field by field with the
 * help of the small readers at the top. The share answers gathered there are what userStateFor
 * later searches. An event holds two separate repeat descriptions: the recurrence read from the
 * record, and the older RepeatItem fields, which are set only through their setters.
 */
#include "shell/CSEvent.h"

#include "shell/HelperClient.h"
#include "shell/UserConfig.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>

#include <QCoreApplication>

namespace {

// CSEvent is not a QObject, so the translation context is named by hand. A text without a
// translation is shown as it is written in the code.
QString tr(const char* text)
{
    return QCoreApplication::translate("CSEvent", text);
}

QVariant value(const QVariantMap& record, const char* key)
{
    return corvanel::objectForKeyNullSafe(record, QString::fromLatin1(key));
}

// A missing time gives an invalid QDateTime rather than 1970, so callers can test isValid().
QDateTime dateOf(const QVariantMap& record, const char* key)
{
    const QVariant v = value(record, key);
    return v.isValid() ? DateUtil::dateFromTimeMilles(corvanel::json::toInt64(v)) : QDateTime();
}

// A reply that is not a map counts as failed, as does a map whose "result" is 1; other result
// codes pass as success.
bool replyFailed(const QVariant& reply)
{
    return reply.typeId() != QMetaType::QVariantMap
        || corvanel::json::toInt(reply.toMap().value(QStringLiteral("result"))) == 1;
}

CSRepeatTimer recurrenceOf(const QVariantMap& raw)
{
    CSRepeatTimer r;
    r.repeaterMode = corvanel::json::toInt64(value(raw, "type"));
    r.daysOfWeek = corvanel::json::toString(value(raw, "daysOfWeek"));
    r.dayOfMonth = corvanel::json::toInt(value(raw, "dayOfMonth"));
    if (const QVariant m = value(raw, "month"); m.isValid()) {
        r.month.insert(QStringLiteral("m"), m);
    }
    // The day of the month is also stored as a plain number above; this entry exists only when the
    // server sent the value.
    if (const QVariant d = value(raw, "dayOfMonth"); d.isValid()) {
        r.month.insert(QStringLiteral("d"), d);
    }
    r.repeaterStartDate = dateOf(raw, "startDate");
    r.repeaterEndDate = dateOf(raw, "endDate");
    // The server's range types are one higher than endType: rangeType 1 is stored as 0, 3 as 2.
    r.endType = corvanel::json::toInt64(value(raw, "rangeType")) - 1;
    r.recurrenceId = corvanel::json::toInt(value(raw, "recurrenceId"));
    r.recurrenceInterval = corvanel::json::toInt(value(raw, "recurrenceInterval"));
    return r;
}

} // namespace

CSEventPtr CSEvent::initEventDic(const QVariantMap& record)
{
    auto event = std::make_shared<CSEvent>();
    event->eventId = corvanel::json::toInt(value(record, "scheduleId"));
    event->subject = corvanel::json::toString(value(record, "subject"));
    event->state = corvanel::json::toInt64(value(record, "state"));
    event->createTime = dateOf(record, "createTime");
    event->beginTime = dateOf(record, "startTime");
    event->endTime = dateOf(record, "endTime");
    // Must run before the all-day step, which needs a valid end to take a date from. An event
    // without an end, or with one before its start, gets zero length.
    if (event->beginTime.isValid() && (!event->endTime.isValid() || event->beginTime > event->endTime)) {
        event->endTime = event->beginTime;
    }
    event->isAllDay = corvanel::json::toBool(value(record, "isAllDay"));
    if (event->isAllDay) {
        // The date depends on the time zone, so both times become local before the clock part is
        // replaced. An all-day event starting 3 May 10:00 with no end first ends at 10:00 too,
        // then covers 3 May 00:00:00 to 23:59:59.
        const QDateTime begin = event->beginTime.toLocalTime();
        const QDateTime end = event->endTime.toLocalTime();
        event->beginTime = QDateTime(begin.date(), QTime(0, 0, 0));
        event->endTime = QDateTime(end.date(), QTime(23, 59, 59));
    }
    event->eventType = corvanel::json::toInt64(value(record, "isShareSchedule")) != 0 ? 2 : 1;
    event->isRecurrence = corvanel::json::toBool(value(record, "isRecurrence"));
    // Without the flag the recurrence keeps its defaults, and mode 0 reads as never repeating.
    if (event->isRecurrence) {
        event->recurrence = recurrenceOf(corvanel::objectForKeyNullSafeDictionary(record, QStringLiteral("scheduleRecurrence")));
    }
    const QString creatorId = corvanel::json::toString(value(record, "createUserId"));
    event->createUserId = creatorId;
    event->creator = C2Biz::findEmployByIdNullSafe(creatorId);
    for (const QVariant& entry : corvanel::objectForKeyNullSafeArray(record, QStringLiteral("share"))) {
        const QVariantMap share = entry.toMap();
        CSShareAnswer answer;
        answer.userId = corvanel::json::toString(value(share, "userId"));
        answer.userState = corvanel::json::toInt64(value(share, "userState"));
        answer.shareId = corvanel::json::toInt64(value(share, "shareId"));
        if (answer.userId.isEmpty()) {
            continue;
        }
        // The answer is kept even when the directory does not know the user, so cooperate can be
        // shorter than the share list and the two must not be matched by index.
        event->m_shares.append(answer);
        if (EmployEntityPtr employee = C2Biz::findEmployById(answer.userId)) {
            event->cooperate.append(employee);
        }
    }
    return event;
}

CSEventPtr CSEvent::copy() const
{
    return std::make_shared<CSEvent>(*this);
}

// An event without a creator cannot be edited.
bool CSEvent::canEdit() const
{
    return creator && creator->employId() == UserConfig::getUserId();
}

// The first entry for the user wins. A result of 0 does not tell an unanswered share from a user
// who is not in the list.
qint64 CSEvent::userStateFor(const QString& userId) const
{
    for (const CSShareAnswer& answer : m_shares) {
        if (answer.userId == userId) {
            return answer.userState;
        }
    }
    return 0;
}

QString CSEvent::repeatNewModeDescription() const
{
    switch (recurrence.repeaterMode) {
    case 1: return tr("每天");
    case 2: return tr("每周");
    case 3: return tr("每月");
    case 4: return tr("每年");
    case 5: return tr("自定义");
    default: return tr("永不");
    }
}

// Describes the RepeatItem mode, whose numbers differ from the recurrence's: 1 is weekly here but
// daily in repeatNewModeDescription.
QString CSEvent::repeatModeDescription() const
{
    switch (m_repeatMode) {
    case 0: return tr("RepeatMode_No");
    case 1: return tr("RepeatMode_ByWeek");
    case 2: return tr("RepeatMode_ByMonth");
    case 3: return tr("尚不支持的重复方式");
    default: return QString();
    }
}

QString CSEvent::repeatDateDescription() const
{
    if (m_repeatMode == 1 || m_repeatMode == 2) {
        return QStringLiteral("%1 ~ %2").arg(DateUtil::date2str(m_repeatStartDate), DateUtil::date2str(m_repeatEndDate))
            + QStringLiteral(" %1").arg(repeatModeDescription());
    }
    return tr("永不");
}

void CSEventBiz::getEventDetail(qint64 eventId, std::function<void(bool, const CSEventPtr&)> block)
{
    HelperClient::commonPostRequest(QStringLiteral("sps/helper/schedule/getScheduleDetail"),
        { { QStringLiteral("scheduleId"), eventId } },
        [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!block) {
                return;
            }
            if (replyFailed(reply)) {
                block(false, nullptr);
                return;
            }
            // On success the event is non-null even when the record lacks fields, since
            // initEventDic creates it before reading anything.
            block(true, CSEvent::initEventDic(corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"))));
        });
}

// Only the server is told: an event already loaded keeps its old answer until its detail is
// fetched again.
void CSEventBiz::responseEventShare(qint64 eventId, qint64 responseType, std::function<void(bool)> block)
{
    HelperClient::commonPostRequest(QStringLiteral("sps/helper/schedule/responseShare"),
        { { QStringLiteral("scheduleId"), eventId }, { QStringLiteral("responseType"), responseType } },
        [block = std::move(block)](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (block) {
                block(!replyFailed(reply));
            }
        });
}
