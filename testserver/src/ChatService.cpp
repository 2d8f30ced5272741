#include <testserver/ChatService.h>

#include <testserver/TestServer.h>

#include <QDateTime>
#include <QObject>

namespace corvanel::testserver {

namespace {

// Per-server state, a child of the server.
class ChatState : public QObject {
public:
    explicit ChatState(TestServer& server) : QObject(&server) { setObjectName(QStringLiteral("ChatService")); }
    ChatService::SendAnswer answer = ChatService::SendAnswer::Echo;
    qint64 nextServerId = 100000;
};

ChatState* stateOf(TestServer& server)
{
    return server.findChild<ChatState*>(QStringLiteral("ChatService"), Qt::FindDirectChildrenOnly);
}

void onAppToPortal(TestServer& server, const FrameRecord& frame)
{
    const QString operation = frame.json.value(QStringLiteral("operateType")).toString();
    if (operation != QLatin1String("SENDMSG") && operation != QLatin1String("SNAPMSG")) {
        return;
    }
    ChatState* state = stateOf(server);
    const QString markId = frame.json.value(QStringLiteral("markId")).toString();
    switch (state->answer) {
    case ChatService::SendAnswer::Echo: {
        QVariantMap form = frame.json;
        form.remove(QStringLiteral("operateType"));
        form.insert(QStringLiteral("cloudMsgType"), 0);
        form.insert(QStringLiteral("userMsgId"), ++state->nextServerId);
        form.insert(QStringLiteral("timeStamp"), QDateTime::currentMSecsSinceEpoch());
        form.insert(QStringLiteral("senderId"), server.linkLoginUserId(frame.connectionId));
        server.sendLinkFrame(frame.connectionId, QStringLiteral("PORTAL2APP"), form);
        break;
    }
    case ChatService::SendAnswer::Fail:
        server.sendLinkConfirm(frame.connectionId, QStringLiteral("FAIL"), markId);
        break;
    case ChatService::SendAnswer::SendFail:
        server.sendLinkFrame(frame.connectionId, QStringLiteral("PORTAL2APP"),
            { { QStringLiteral("cloudMsgType"), 1 }, { QStringLiteral("modle"), QStringLiteral("MSG") },
                { QStringLiteral("ext"),
                    QVariantMap { { QStringLiteral("msgOpeateType"), QStringLiteral("SENDFAIL") },
                        { QStringLiteral("markId"), markId } } } });
        break;
    case ChatService::SendAnswer::Silence:
        break;
    }
}

} // namespace

void ChatService::install(TestServer& server)
{
    new ChatState(server);
    server.registerFrameHandler(
        QStringLiteral("APP2PORTAL"), [&server](const FrameRecord& frame) { onAppToPortal(server, frame); });
}

void ChatService::setSendAnswer(TestServer& server, SendAnswer answer)
{
    stateOf(server)->answer = answer;
}

qint64 ChatService::deliverText(TestServer& server, const QString& from, const QString& to, const QString& text)
{
    ChatState* state = stateOf(server);
    const qint64 serverId = ++state->nextServerId;
    const QVariantMap form { { QStringLiteral("cloudMsgType"), 0 }, { QStringLiteral("userMsgId"), serverId },
        { QStringLiteral("markId"), QStringLiteral("srv-%1").arg(serverId) }, { QStringLiteral("senderId"), from },
        { QStringLiteral("target"), to }, { QStringLiteral("msgType"), 10 },
        { QStringLiteral("timeStamp"), QDateTime::currentMSecsSinceEpoch() },
        { QStringLiteral("contentType"), QStringLiteral("TEXT_PLAIN") }, { QStringLiteral("content"), text } };
    int sent = 0;
    for (const int connectionId : server.connectionIds()) {
        if (server.linkLoginUserId(connectionId) == to
            && server.sendLinkFrame(connectionId, QStringLiteral("PORTAL2APP"), form)) {
            ++sent;
        }
    }
    return sent > 0 ? serverId : 0;
}

} // namespace corvanel::testserver
