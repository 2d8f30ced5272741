<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AppDelegate</name>
    <message>
        <location filename="../shell/AppDelegate.cpp" line="50"/>
        <source>会话置顶</source>
        <translation>Pin Conversation</translation>
    </message>
    <message>
        <location filename="../shell/AppDelegate.cpp" line="51"/>
        <source>查看信息</source>
        <translation>View Details</translation>
    </message>
    <message>
        <location filename="../shell/AppDelegate.cpp" line="52"/>
        <source>消息免打扰</source>
        <translation>Do Not Disturb</translation>
    </message>
    <message>
        <location filename="../shell/AppDelegate.cpp" line="53"/>
        <source>从会话列表移除</source>
        <translation>Remove from Conversation List</translation>
    </message>
    <message>
        <location filename="../shell/AppDelegate.cpp" line="54"/>
        <source>清空聊天记录</source>
        <translation>Clear Chat History</translation>
    </message>
</context>
<context>
    <name>HelperClient</name>
    <message>
        <location filename="../shell/HelperClient.cpp" line="293"/>
        <source>您的账号在另一台设备登录，请重新登录</source>
        <translation>Your account has logged in on another device. Please log in again.</translation>
    </message>
    <message>
        <location filename="../shell/HelperClient.cpp" line="305"/>
        <source>服务器没有响应！</source>
        <translation>The server did not respond!</translation>
    </message>
    <message>
        <location filename="../shell/HelperClient.cpp" line="309"/>
        <source>服务器通讯录异常</source>
        <translation>The server&apos;s directory is unavailable</translation>
    </message>
</context>
<context>
    <name>HomePlaceholderView</name>
    <message>
        <location filename="../shell/HomePlaceholderView.cpp" line="26"/>
        <source>欢迎，%1</source>
        <translation>Welcome, %1</translation>
    </message>
    <message>
        <location filename="../shell/HomePlaceholderView.cpp" line="38"/>
        <source>修改密码</source>
        <translation>Change Password</translation>
    </message>
    <message>
        <location filename="../shell/HomePlaceholderView.cpp" line="42"/>
        <source>注销</source>
        <translation>Log Out</translation>
    </message>
    <message>
        <location filename="../shell/HomePlaceholderView.cpp" line="49"/>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>LoginHooks</name>
    <message>
        <location filename="../shell/LoginHooks.cpp" line="41"/>
        <source>下线通知</source>
        <translation>Signed Out</translation>
    </message>
</context>
<context>
    <name>LoginPlaceholderView</name>
    <message>
        <location filename="../shell/LoginPlaceholderView.cpp" line="35"/>
        <source>企业即时通讯</source>
        <translation>Enterprise messaging</translation>
    </message>
    <message>
        <location filename="../shell/LoginPlaceholderView.cpp" line="48"/>
        <source>账号登录</source>
        <translation>Account Login</translation>
    </message>
    <message>
        <location filename="../shell/LoginPlaceholderView.cpp" line="52"/>
        <source>登录界面正在准备中</source>
        <translation>The login screen is being prepared</translation>
    </message>
</context>
<context>
    <name>MCAccountChangePwdVC</name>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="407"/>
        <source>修改密码</source>
        <translation>Change Password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="425"/>
        <source>旧密码</source>
        <translation>Old password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="426"/>
        <source>新密码</source>
        <translation>New password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="430"/>
        <source>确认新密码</source>
        <translation>Confirm new password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="432"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="481"/>
        <source>网络通讯异常</source>
        <translation>Network error</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="490"/>
        <source>请输入旧密码</source>
        <translation>Please enter your old password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="499"/>
        <source>请再次输入新密码</source>
        <translation>Please re-enter your new password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="503"/>
        <source>两次输入的新密码不一致</source>
        <translation>The new passwords do not match</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="507"/>
        <source>正在保存……</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="516"/>
        <source>密码修改失败</source>
        <translation>Failed to change password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="530"/>
        <source>密码修改成功</source>
        <translation>Password changed</translation>
    </message>
</context>
<context>
    <name>MCForgetPwdResetByEmail1VC</name>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="313"/>
        <source>邮箱找回</source>
        <translation>Reset by Email</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="313"/>
        <source>手机找回</source>
        <translation>Reset by Phone</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="315"/>
        <source>请输入邮箱地址</source>
        <translation>Please enter your email address</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="319"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="336"/>
        <source>邮件格式不正确</source>
        <translation>Invalid email address</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="339"/>
        <source>正在处理</source>
        <translation>Processing</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="347"/>
        <source>重置邮件已发送，请查收</source>
        <translation>A reset email has been sent. Please check your inbox.</translation>
    </message>
</context>
<context>
    <name>MCForgetPwdResetByMobile1VC</name>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="247"/>
        <source>手机找回</source>
        <translation>Reset by Phone</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="247"/>
        <source>邮箱找回</source>
        <translation>Reset by Email</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="249"/>
        <source>请输入手机号</source>
        <translation>Please enter your phone number</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="253"/>
        <source>下一步</source>
        <translation>Next</translation>
    </message>
</context>
<context>
    <name>MCForgetPwdResetByMobile2VC</name>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="76"/>
        <source>手机找回</source>
        <translation>Reset by Phone</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="76"/>
        <source>邮箱找回</source>
        <translation>Reset by Email</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="79"/>
        <source>请输入短信验证码</source>
        <translation>Please enter the SMS code</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="86"/>
        <source>重新发送</source>
        <translation>Resend</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="96"/>
        <source>请输入新密码</source>
        <translation>Please enter a new password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="99"/>
        <source>请再次输入新密码</source>
        <translation>Please re-enter your new password</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="103"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="146"/>
        <location filename="../shell/PasswordScreens.cpp" line="154"/>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="178"/>
        <source>短信发送失败</source>
        <translation>Failed to send SMS</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="199"/>
        <source>密码长度不能少于6位</source>
        <translation>Password must be at least 6 characters</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="203"/>
        <source>两次输入的密码不一致</source>
        <translation>The passwords do not match</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="207"/>
        <source>密码不能超过20个字符</source>
        <translation>Password cannot exceed 20 characters</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="211"/>
        <source>密码中必须包含字母和数字</source>
        <translation>Password must contain both letters and numbers</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="214"/>
        <source>修改密码……</source>
        <translation>Changing password…</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="223"/>
        <source>密码重置成功</source>
        <translation>Password reset successfully</translation>
    </message>
</context>
<context>
    <name>MCHomeWC</name>
    <message>
        <location filename="../shell/MCHomeWC.cpp" line="68"/>
        <source>会话</source>
        <translation>Conversation</translation>
    </message>
    <message>
        <location filename="../shell/MCHomeWC.cpp" line="178"/>
        <source>欢迎回来</source>
        <translation>Welcome back</translation>
    </message>
</context>
<context>
    <name>MCLoginByAccountVC</name>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="259"/>
        <source>账号登录</source>
        <translation>Account Login</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="263"/>
        <source>请输入账号</source>
        <translation>Please enter your account</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="268"/>
        <source>请输入密码</source>
        <translation>Please enter your password</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="274"/>
        <source>记住我</source>
        <translation>Remember me</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="281"/>
        <source>忘记密码？</source>
        <translation>Forgot password?</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="288"/>
        <source>登录</source>
        <translation>Log In</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="295"/>
        <source>服务协议</source>
        <translation>Terms of Service</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="302"/>
        <source>扫码登录</source>
        <translation>QR Code Login</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="337"/>
        <source>请填写用户名</source>
        <translation>Please enter your username</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="342"/>
        <source>请填写密码</source>
        <translation>Please enter your password</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="346"/>
        <source>正在验证……</source>
        <translation>Verifying…</translation>
    </message>
</context>
<context>
    <name>MCLoginByQRCodeVC</name>
    <message>
        <location filename="../shell/QRCodeLogin.cpp" line="86"/>
        <source>扫码登录</source>
        <translation>QR Code Login</translation>
    </message>
    <message>
        <location filename="../shell/QRCodeLogin.cpp" line="94"/>
        <source>请使用手机客户端扫描二维码登录</source>
        <translation>Scan the QR code with the mobile app to log in</translation>
    </message>
    <message>
        <location filename="../shell/QRCodeLogin.cpp" line="100"/>
        <source>刷新二维码</source>
        <translation>Refresh QR Code</translation>
    </message>
    <message>
        <location filename="../shell/QRCodeLogin.cpp" line="105"/>
        <source>账号登录</source>
        <translation>Account Login</translation>
    </message>
    <message>
        <location filename="../shell/QRCodeLogin.cpp" line="200"/>
        <source>正在进行登录……</source>
        <translation>Logging in…</translation>
    </message>
</context>
<context>
    <name>MCLoginSideBarVC</name>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="127"/>
        <source>1个平台+30余种办公应用，助力企业移动信息化</source>
        <translation>One platform, 30+ office apps, powering mobile enterprise IT</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="128"/>
        <source>7大智能办公模块，统一管理后台，助力企业智能办公。定制开发、系统整合，为您量身打造新一代智能办公应用</source>
        <translation>7 smart office modules with a unified admin console, powering the smart enterprise office. Custom development and system integration deliver next-generation smart office apps tailored to you.</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="141"/>
        <source>设备编号: %1</source>
        <translation>Device ID: %1</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="148"/>
        <source>默认</source>
        <translation>Default</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="148"/>
        <source>内网测试</source>
        <translation>Intranet Test</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="148"/>
        <source>测试服务器</source>
        <translation>Test Server</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="148"/>
        <source>内网HTTPS</source>
        <translation>Intranet HTTPS</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="156"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="215"/>
        <source>MINA服务: %1</source>
        <translation>MINA service: %1</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="215"/>
        <source>连接成功</source>
        <translation>Connected</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="215"/>
        <source>尚未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <location filename="../shell/LoginScreens.cpp" line="230"/>
        <source>服务器地址不正确</source>
        <translation>Invalid server address</translation>
    </message>
</context>
<context>
    <name>MCPasswordIndicatorView</name>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="377"/>
        <source>弱</source>
        <translation>Weak</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="378"/>
        <source>中</source>
        <translation>Medium</translation>
    </message>
    <message>
        <location filename="../shell/PasswordScreens.cpp" line="378"/>
        <source>强</source>
        <translation>Strong</translation>
    </message>
</context>
<context>
    <name>MCSelectSearchModel</name>
    <message>
        <location filename="../directory/MCSelectModels.cpp" line="656"/>
        <source>没有找到相关结果</source>
        <translation>No results</translation>
    </message>
</context>
<context>
    <name>MCSelectTreeModel</name>
    <message>
        <location filename="../directory/MCSelectModels.cpp" line="33"/>
        <source>我的群组</source>
        <translation>My Groups</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectModels.cpp" line="36"/>
        <source>企业通讯录</source>
        <translation>Company Directory</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectModels.cpp" line="39"/>
        <source>最近会话</source>
        <translation>Recent Chats</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectModels.cpp" line="124"/>
        <source>(没有群组)</source>
        <translation>(No groups)</translation>
    </message>
</context>
<context>
    <name>MCSelectWC</name>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="56"/>
        <source>最多只能选择%1项</source>
        <translation>You can select at most %1</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="150"/>
        <location filename="../directory/MCSelectWC.cpp" line="220"/>
        <location filename="../directory/MCSelectWC.cpp" line="329"/>
        <source>添加联系人</source>
        <translation>Add Contacts</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="231"/>
        <source>企业通讯录</source>
        <translation>Company Directory</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="232"/>
        <source>联系人</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="247"/>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="279"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="289"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="290"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="465"/>
        <source>人</source>
        <translation> people</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="465"/>
        <source>项</source>
        <translation> items</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="466"/>
        <source>已选</source>
        <translation>Selected</translation>
    </message>
    <message>
        <location filename="../directory/MCSelectWC.cpp" line="468"/>
        <source>最多选择</source>
        <translation>at most </translation>
    </message>
</context>
<context>
    <name>MCSelectedListModel</name>
    <message>
        <location filename="../directory/MCSelectModels.cpp" line="749"/>
        <source>暂无选择</source>
        <translation>Nothing selected</translation>
    </message>
</context>
<context>
    <name>MenubarController</name>
    <message>
        <location filename="../shell/MenubarController.cpp" line="126"/>
        <source>Corvanel</source>
        <translation>Corvanel</translation>
    </message>
    <message>
        <location filename="../shell/MenubarController.cpp" line="126"/>
        <source>Corvanel（%1 条未读）</source>
        <translation>Corvanel (%1 unread)</translation>
    </message>
</context>
<context>
    <name>NSTextViewWithPlaceHolder</name>
    <message>
        <location filename="../shell/SmallWidgets.cpp" line="227"/>
        <source>请输入您的反馈意见（500字以内）</source>
        <translation>Please enter your feedback (up to 500 characters)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../directory/MCSelectSelection.cpp" line="35"/>
        <source>人</source>
        <translation> people</translation>
    </message>
</context>
<context>
    <name>UICommon</name>
    <message>
        <location filename="../shell/UICommon.cpp" line="127"/>
        <source>号码</source>
        <translation>Number</translation>
    </message>
    <message>
        <location filename="../shell/UICommon.cpp" line="181"/>
        <source>即时通讯服务暂时不可用，请稍后再试</source>
        <translation>The messaging service is temporarily unavailable. Please try again later.</translation>
    </message>
    <message>
        <location filename="../shell/UICommonFeedback.cpp" line="215"/>
        <location filename="../shell/UICommonFeedback.cpp" line="216"/>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../shell/UICommonFeedback.cpp" line="218"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>UserConfig</name>
    <message>
        <location filename="../shell/UserConfigSession.cpp" line="55"/>
        <source>无法加载服务器配置！</source>
        <translation>Unable to load the server configuration!</translation>
    </message>
</context>
</TS>
