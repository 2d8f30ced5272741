/*
 * Turns call requests into parameter maps for the call server and hands the outcome to the
 * caller's block. Starts from lists converge on the QVariantList form of startCallMixed, which
 * filters the callees and checks the caller before sendStart; startCallWithPhone goes to sendStart
 * directly. Adding and removing members needs the session id of a call, checked by guardSession
 * before sendResult posts the change. Problems found locally reach the block before the method
 * returns, with no request sent. The block may be empty, so the helpers test it before calling.
 */
#include "CallSupport.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNTelBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>

namespace {

const QString kPSTN = QStringLiteral("PSTN");

// The caller's half of the start parameters; the callee keys are added by each start.
QVariantMap startParameters(const EmployEntityPtr& own, qint64 callType)
{
    // own is dereferenced unchecked, so callers take it from the null-safe lookup. Only
    // kCAASCallTypeTwilioTel maps to "201"; other call types go out as "301".
    return {
        { QStringLiteral("caller"), callservice::orEmpty(own->employId()) },
        { QStringLiteral("callerName"), callservice::orEmpty(own->name()) },
        { QStringLiteral("callerNumType"), kPSTN },
        { QStringLiteral("callerNum"), CLNTelBiz::areaCodeWithPhoneNumber(own->defaultCallNumber()) },
        { QStringLiteral("callType"), callType == kCAASCallTypeTwilioTel ? QStringLiteral("201") : QStringLiteral("301") },
        { QStringLiteral("userid"), callservice::orEmpty(own->employId()) },
        { QStringLiteral("domain"), CLNCommonConfig::currentUserDomain() },
        { QStringLiteral("displayNbrMode"), 0 },
        { QStringLiteral("callName"), QStringLiteral("电话会议") },
    };
}

void sendStart(const QVariantMap& parameters, CAASTelBlock block)
{
    CLNTelBiz::request(QStringLiteral("caas/action/startCall"), parameters,
        [block = std::move(block)](bool ok, const QString& text, const QVariantMap& reply) {
            // Calling an empty std::function throws, so a start without a block ends here whatever
            // the reply.
            if (!block) {
                return;
            }
            if (!ok) {
                block(false, text, nullptr);
                return;
            }
            // Only success yields a call object, built from the reply's "resObj"; a failure passes
            // null and the text.
            block(true, QString(),
                CAASTel::telWith3_0ServerData(corvanel::objectForKeyNullSafeDictionary(reply, QStringLiteral("resObj"))));
        });
}

void finish(const CAASTelBlock& block, const char* failure)
{
    if (block) {
        block(false, callservice::text(failure), nullptr);
    }
}

void sendResult(const QString& path, const QVariantMap& parameters, CAASResultBlock block)
{
    CLNTelBiz::request(path, parameters, [block = std::move(block)](bool ok, const QString& text, const QVariantMap&) {
        if (block) {
            block(ok, text);
        }
    });
}

// Returns false after it has already told the block, so the caller must just return; reporting
// again would run the block twice.
bool guardSession(const QString& sessionId, const CAASResultBlock& block)
{
    if (!sessionId.isEmpty()) {
        return true;
    }
    if (block) {
        block(false, CLNTelBiz::invalidSessionText());
    }
    return false;
}

} // namespace

QString CLNTelBiz::areaCodeWithPhoneNumber(const QString& phone)
{
    // Null gives "" instead of a bare "+86". Otherwise "123" becomes "+86123", while a number
    // starting with "+" keeps its own country code.
    if (phone.isNull()) {
        return QStringLiteral("");
    }
    return phone.startsWith(QLatin1Char('+')) ? phone : QStringLiteral("+86") + phone;
}

void CLNTelBiz::startCall(const QList<EmployEntityPtr>& employs, qint64 callType, CAASTelBlock block)
{
    QVariantList callees;
    // Nothing is filtered here: null entries and those without a phone number are skipped by the
    // QVariantList form.
    for (const EmployEntityPtr& employ : employs) {
        callees.append(QVariant::fromValue(employ));
    }
    startCallMixed(callees, callType, std::move(block));
}

void CLNTelBiz::startCallMixed(const QList<CAASMixedMember>& callees, qint64 callType, CAASTelBlock block)
{
    QVariantList items;
    for (const CAASMixedMember& callee : callees) {
        if (const auto* employ = std::get_if<EmployEntityPtr>(&callee)) {
            items.append(QVariant::fromValue(*employ));
        } else {
            // With no "name" key, the phone number later serves as the callee's name too.
            items.append(QVariantMap { { QStringLiteral("phone"), std::get<QString>(callee) } });
        }
    }
    startCallMixed(items, callType, std::move(block));
}

void CLNTelBiz::startCallMixed(const QVariantList& callees, qint64 callType, CAASTelBlock block)
{
    if (callees.isEmpty()) {
        finish(block, "没有被叫用户");
        return;
    }
    // Parallel lists: the same index in all four describes one callee, so an entry must be skipped
    // before its first append.
    QVariantList ids;
    QVariantList names;
    QVariantList numbers;
    QVariantList types;
    for (const QVariant& item : callees) {
        if (item.metaType() == QMetaType::fromType<EmployEntityPtr>()) {
            const EmployEntityPtr employ = item.value<EmployEntityPtr>();
            // One callee without a number does not stop the call; the others still go out.
            if (!employ || !employ->hasPhoneNumber()) {
                continue;
            }
            ids.append(employ->employId());
            names.append(employ->name());
            numbers.append(areaCodeWithPhoneNumber(employ->defaultCallNumber()));
        } else if (item.typeId() == QMetaType::QVariantMap) {
            const QVariantMap entry = item.toMap();
            const QString phone = callservice::orEmpty(
                corvanel::json::toString(corvanel::objectForKeyNullSafe(entry, QStringLiteral("phone"))));
            const QVariant name = corvanel::objectForKeyNullSafe(entry, QStringLiteral("name"));
            // An entry holding just the phone "123" goes out with id "123", name "123" and number
            // "+86123".
            ids.append(phone);
            names.append(name.isValid() ? corvanel::json::toString(name) : phone);
            numbers.append(areaCodeWithPhoneNumber(phone));
        } else {
            continue;
        }
        // Reached by both accepted kinds; the continue above keeps this list as long as the other
        // three.
        types.append(kPSTN);
    }
    // The list had entries but none was usable, hence a different text from the empty list's.
    if (ids.isEmpty()) {
        finish(block, "被叫用户都没有登记手机号码");
        return;
    }
    const EmployEntityPtr own = C2Biz::findEmployByIdNullSafe(CLNCommonConfig::currentUserId());
    // The caller is checked after the callees, so when both lack a number the callee text is the
    // one reported.
    if (!own->hasPhoneNumber()) {
        finish(block, "主叫用户没有登记手机号码");
        return;
    }
    QVariantMap parameters = startParameters(own, callType);
    parameters.insert(QStringLiteral("calleds"), ids);
    parameters.insert(QStringLiteral("calledNames"), names);
    parameters.insert(QStringLiteral("calledNums"), numbers);
    parameters.insert(QStringLiteral("calledNumTypes"), types);
    sendStart(parameters, std::move(block));
}

void CLNTelBiz::startCallWithPhone(const QString& phone, const QString& name, qint64 callType, CAASTelBlock block)
{
    QVariantMap parameters = startParameters(C2Biz::findEmployByIdNullSafe(CLNCommonConfig::currentUserId()), callType);
    parameters.insert(QStringLiteral("calleds"), callservice::orEmpty(phone));
    parameters.insert(QStringLiteral("calledNames"), callservice::orEmpty(name));
    parameters.insert(QStringLiteral("calledNums"), QVariantList { areaCodeWithPhoneNumber(phone) });
    parameters.insert(QStringLiteral("calledNumTypes"), QVariantList { kPSTN });
    sendStart(parameters, std::move(block));
}

void CLNTelBiz::telAddEmploy(const EmployEntityPtr& employ, const QString& sessionId, CAASResultBlock block)
{
    if (!guardSession(sessionId, block)) {
        return;
    }
    // A null employ still sends the request, with empty userid, name and num.
    const QVariantMap parameters {
        { QStringLiteral("sessionid"), sessionId },
        { QStringLiteral("userid"), callservice::orEmpty(employ ? employ->employId() : QString()) },
        { QStringLiteral("name"), callservice::orEmpty(employ ? employ->name() : QString()) },
        { QStringLiteral("numType"), kPSTN },
        { QStringLiteral("num"), areaCodeWithPhoneNumber(employ ? employ->defaultCallNumber() : QString()) },
    };
    sendResult(QStringLiteral("caas/action/addCall"), parameters, std::move(block));
}

void CLNTelBiz::telAddPhone(const QString& phone, const QString& name, const QString& sessionId, CAASResultBlock block)
{
    if (!guardSession(sessionId, block)) {
        return;
    }
    // The phone number stands in for the userid, which is also how remove() names members that are
    // not of type kCAASMemberEmploy.
    const QVariantMap parameters {
        { QStringLiteral("sessionid"), sessionId },
        { QStringLiteral("userid"), callservice::orEmpty(phone) },
        { QStringLiteral("name"), callservice::orEmpty(name) },
        { QStringLiteral("numType"), kPSTN },
        { QStringLiteral("num"), areaCodeWithPhoneNumber(phone) },
    };
    sendResult(QStringLiteral("caas/action/addCall"), parameters, std::move(block));
}

void CLNTelBiz::remove(const CAASCallStatusPtr& status, const QString& sessionId, CAASResultBlock block)
{
    // Logged before the session check, so in debug mode a removal without a session id leaves a
    // trace too.
    callservice::diag(QStringLiteral("API::remove:%1 sessionId:%2")
                          .arg(status ? status->description() : QStringLiteral("(null)"), sessionId));
    if (!guardSession(sessionId, block)) {
        return;
    }
    QString userId;
    QString numType;
    QString number;
    if (status) {
        userId = status->type() != kCAASMemberEmploy ? status->phoneNumber()
                                                     : (status->employ() ? status->employ()->employId() : QString());
        numType = status->clientType();
        number = status->clientNumber();
    }
    // An empty client type falls back to PSTN, the type the adds send; num goes out as the status
    // holds it, with no "+86" added here.
    const QVariantMap parameters {
        { QStringLiteral("sessionid"), sessionId },
        { QStringLiteral("userid"), callservice::orEmpty(userId) },
        { QStringLiteral("numType"), numType.isEmpty() ? kPSTN : numType },
        { QStringLiteral("num"), number },
    };
    sendResult(QStringLiteral("caas/action/removeCall"), parameters, std::move(block));
}
