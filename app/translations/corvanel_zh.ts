<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
    <!-- Texts are written in Chinese; only those the code names by a key need wording here. -->
    <context>
        <name>CLNMessage</name>
        <message>
            <source>MCGroupChatTVC_TITLE</source>
            <translation>群聊</translation>
        </message>
        <message>
            <source>MessageBiz_Title4Image</source>
            <translation>[图片]</translation>
        </message>
        <message>
            <source>MessageBiz_Title4ShortVideo</source>
            <translation>[小视频]</translation>
        </message>
        <message>
            <source>MessageBiz_Title4Sound</source>
            <translation>[语音]</translation>
        </message>
    </context>
</TS>
