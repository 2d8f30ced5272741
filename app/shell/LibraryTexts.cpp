// Texts that the libraries and the login service translate through helpers or by key, so that
// the translation tools find them: the screens show them. Nothing here is called.
// A text written as a key (ASCII with an underscore) has no wording of its own: it needs a
// translation in every table, the Chinese one included (lint_translation_keys checks).

#include <QtGlobal>

namespace {

[[maybe_unused]] const char* const kLibraryTexts[] = {
    QT_TRANSLATE_NOOP("AccountBiz", "加载数据失败，请稍后重试"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "密码不能包含账号"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "密码必须包含字母"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "密码必须包含数字"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "密码必须包含特殊字符"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "密码必须同时包含大写和小写字母"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "密码长度不能少于%1位"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "密码长度不能超过%1位"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "服务器没有响应！"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "服务器的证书未通过验证，连接已被拒绝"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "服务器的回复无法识别"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "登录失败"),
    QT_TRANSLATE_NOOP("CLNAccountBiz", "请输入密码"),
    QT_TRANSLATE_NOOP("CLNAgora", "业务欠费"),
    QT_TRANSLATE_NOOP("CLNAgora", "会议不存在或已结束"),
    QT_TRANSLATE_NOOP("CLNAgora", "参会人"),
    QT_TRANSLATE_NOOP("CLNAgora", "发起的通话"),
    QT_TRANSLATE_NOOP("CLNAgora", "呼叫人数超出限制"),
    QT_TRANSLATE_NOOP("CLNAgora", "呼叫服务器未启动."),
    QT_TRANSLATE_NOOP("CLNAgora", "哎呀呀,网络通讯失败了,请稍候再试"),
    QT_TRANSLATE_NOOP("CLNAgora", "您已经使用其他终端入会了"),
    QT_TRANSLATE_NOOP("CLNAgora", "无效的会议编号"),
    QT_TRANSLATE_NOOP("CLNAgora", "服务端遇到意外错误"),
    QT_TRANSLATE_NOOP("CLNAgora", "没有被叫用户"),
    QT_TRANSLATE_NOOP("CLNAgora", "用户账号与呼叫方式不匹配"),
    QT_TRANSLATE_NOOP("CLNAgora", "该用户尚未入会或该用户不存在"),
    QT_TRANSLATE_NOOP("CLNAgora", "请求参数不正确"),
    QT_TRANSLATE_NOOP("CLNAgora", "达到日使用上限"),
    QT_TRANSLATE_NOOP("CLNAgora", "通话网络错误"),
    QT_TRANSLATE_NOOP("CLNCommon", "您的账号在另一台设备登录，请重新登录"),
    QT_TRANSLATE_NOOP("CLNContact", "号码"),
    QT_TRANSLATE_NOOP("CLNContact", "哎呀呀,网络通讯失败了,请稍候再试"),
    QT_TRANSLATE_NOOP("CLNContact", "服务端通讯错误"),
    QT_TRANSLATE_NOOP("CLNContact", "添加联系人分组失败"),
    QT_TRANSLATE_NOOP("CLNContact", "网络电话"),
    QT_TRANSLATE_NOOP("CLNContact", "视频会议"),
    QT_TRANSLATE_NOOP("CLNIncomingMessageProcess", "您的账号在另一台设备登录，请重新登录"),
    QT_TRANSLATE_NOOP("CLNMessage", "MCGroupChatTVC_TITLE"),
    QT_TRANSLATE_NOOP("CLNMessage", "MessageBiz_Title4Image"),
    QT_TRANSLATE_NOOP("CLNMessage", "MessageBiz_Title4ShortVideo"),
    QT_TRANSLATE_NOOP("CLNMessage", "MessageBiz_Title4Sound"),
    QT_TRANSLATE_NOOP("CLNMessage", "网络通讯失败"),
    QT_TRANSLATE_NOOP("CLNMessage", "企业公告"),
    QT_TRANSLATE_NOOP("CLNMessage", "市场新闻"),
    QT_TRANSLATE_NOOP("CLNMessage", "字节"),
    QT_TRANSLATE_NOOP("CLNMessageUICommon", "号码"),
    QT_TRANSLATE_NOOP("DateUtil", "今天"),
    QT_TRANSLATE_NOOP("DateUtil", "昨天"),
};

} // namespace
