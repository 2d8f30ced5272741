<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
    <context>
        <name>AccountBiz</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="9" />
            <source>加载数据失败，请稍后重试</source>
            <translation>Could not load data; please try again later</translation>
        </message>
    </context>
    <context>
        <name>AppDelegate</name>
        <message>
            <location filename="../shell/AppDelegate.cpp" line="65" />
            <source>会话置顶</source>
            <translation>Pin Conversation</translation>
        </message>
        <message>
            <location filename="../shell/AppDelegate.cpp" line="66" />
            <source>查看信息</source>
            <translation>View Details</translation>
        </message>
        <message>
            <location filename="../shell/AppDelegate.cpp" line="67" />
            <source>消息免打扰</source>
            <translation>Do Not Disturb</translation>
        </message>
        <message>
            <location filename="../shell/AppDelegate.cpp" line="68" />
            <source>从会话列表移除</source>
            <translation>Remove from Conversation List</translation>
        </message>
        <message>
            <location filename="../shell/AppDelegate.cpp" line="69" />
            <source>清空聊天记录</source>
            <translation>Clear Chat History</translation>
        </message>
    </context>
    <context>
        <name>CLNAccountBiz</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="10" />
            <source>密码不能包含账号</source>
            <translation>The password must not contain the account</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="11" />
            <source>密码必须包含字母</source>
            <translation>The password must contain a letter</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="12" />
            <source>密码必须包含数字</source>
            <translation>The password must contain a digit</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="13" />
            <source>密码必须包含特殊字符</source>
            <translation>The password must contain a special character</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="14" />
            <source>密码必须同时包含大写和小写字母</source>
            <translation>The password must contain upper- and lower-case letters</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="15" />
            <source>密码长度不能少于%1位</source>
            <translation>The password must be at least %1 characters</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="16" />
            <source>密码长度不能超过%1位</source>
            <translation>The password must be at most %1 characters</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="17" />
            <source>服务器没有响应！</source>
            <translation>The server did not respond!</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="18" />
            <source>登录失败</source>
            <translation>Login failed</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="19" />
            <source>请输入密码</source>
            <translation>Please enter your password</translation>
        </message>
    </context>
    <context>
        <name>CLNAgora</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="20" />
            <source>业务欠费</source>
            <translation>The service account is in arrears</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="21" />
            <source>会议不存在或已结束</source>
            <translation>The meeting does not exist or has ended</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="22" />
            <source>参会人</source>
            <translation>Participant</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="23" />
            <source>发起的通话</source>
            <translation>started a call</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="24" />
            <source>呼叫人数超出限制</source>
            <translation>Too many people called</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="25" />
            <source>呼叫服务器未启动.</source>
            <translation>The call server is not running.</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="26" />
            <source>哎呀呀,网络通讯失败了,请稍候再试</source>
            <translation>Oops, the network failed; please try again later</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="27" />
            <source>您已经使用其他终端入会了</source>
            <translation>You have joined the meeting on another device</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="28" />
            <source>无效的会议编号</source>
            <translation>Invalid meeting number</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="29" />
            <source>服务端遇到意外错误</source>
            <translation>The server ran into an unexpected error</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="30" />
            <source>没有被叫用户</source>
            <translation>No one to call</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="31" />
            <source>用户账号与呼叫方式不匹配</source>
            <translation>The account does not match the way of calling</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="32" />
            <source>该用户尚未入会或该用户不存在</source>
            <translation>The user has not joined or does not exist</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="33" />
            <source>请求参数不正确</source>
            <translation>The request parameters are wrong</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="34" />
            <source>达到日使用上限</source>
            <translation>The daily limit is reached</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="35" />
            <source>通话网络错误</source>
            <translation>Call network error</translation>
        </message>
    </context>
    <context>
        <name>CLNCommon</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="36" />
            <source>您的账号在另一台设备登录，请重新登录</source>
            <translation>Your account has logged in on another device. Please log in again.</translation>
        </message>
    </context>
    <context>
        <name>CLNContact</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="37" />
            <source>号码</source>
            <translation>Number</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="38" />
            <source>哎呀呀,网络通讯失败了,请稍候再试</source>
            <translation>Oops, the network failed; please try again later</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="39" />
            <source>服务端通讯错误</source>
            <translation>Server communication error</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="40" />
            <source>添加联系人分组失败</source>
            <translation>Could not add the contact group</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="41" />
            <source>网络电话</source>
            <translation>Internet call</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="42" />
            <source>视频会议</source>
            <translation>Video meeting</translation>
        </message>
    </context>
    <context>
        <name>CLNIncomingMessageProcess</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="43" />
            <source>您的账号在另一台设备登录，请重新登录</source>
            <translation>Your account has logged in on another device. Please log in again.</translation>
        </message>
    </context>
    <context>
        <name>CLNMessage</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="44" />
            <source>MCGroupChatTVC_TITLE</source>
            <translation>Group chat</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="45" />
            <source>网络通讯失败</source>
            <translation>Network communication failed</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="46" />
            <source>企业公告</source>
            <translation>Company Notices</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="47" />
            <source>市场新闻</source>
            <translation>Market News</translation>
        </message>
    </context>
    <context>
        <name>CLNMessageUICommon</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="48" />
            <source>号码</source>
            <translation>Number</translation>
        </message>
    </context>
    <context>
        <name>DateUtil</name>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="49" />
            <source>今天</source>
            <translation>Today</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="50" />
            <source>昨天</source>
            <translation>Yesterday</translation>
        </message>
    </context>
    <context>
        <name>HelperClient</name>
        <message>
            <location filename="../shell/HelperClient.cpp" line="293" />
            <source>您的账号在另一台设备登录，请重新登录</source>
            <translation>Your account has logged in on another device. Please log in again.</translation>
        </message>
        <message>
            <location filename="../shell/HelperClient.cpp" line="305" />
            <source>服务器没有响应！</source>
            <translation>The server did not respond!</translation>
        </message>
        <message>
            <location filename="../shell/HelperClient.cpp" line="309" />
            <source>服务器通讯录异常</source>
            <translation>The server's directory is unavailable</translation>
        </message>
    </context>
    <context>
        <name>HomePlaceholderView</name>
        <message>
            <location filename="../shell/HomePlaceholderView.cpp" line="26" />
            <source>欢迎，%1</source>
            <translation>Welcome, %1</translation>
        </message>
        <message>
            <location filename="../shell/HomePlaceholderView.cpp" line="38" />
            <source>修改密码</source>
            <translation>Change Password</translation>
        </message>
        <message>
            <location filename="../shell/HomePlaceholderView.cpp" line="42" />
            <source>注销</source>
            <translation>Log Out</translation>
        </message>
        <message>
            <location filename="../shell/HomePlaceholderView.cpp" line="49" />
            <source>退出</source>
            <translation>Quit</translation>
        </message>
    </context>
    <context>
        <name>LoginHooks</name>
        <message>
            <location filename="../shell/LoginHooks.cpp" line="41" />
            <source>下线通知</source>
            <translation>Signed Out</translation>
        </message>
    </context>
    <context>
        <name>LoginPlaceholderView</name>
        <message>
            <location filename="../shell/LoginPlaceholderView.cpp" line="35" />
            <source>企业即时通讯</source>
            <translation>Enterprise messaging</translation>
        </message>
        <message>
            <location filename="../shell/LoginPlaceholderView.cpp" line="48" />
            <source>账号登录</source>
            <translation>Account Login</translation>
        </message>
        <message>
            <location filename="../shell/LoginPlaceholderView.cpp" line="52" />
            <source>登录界面正在准备中</source>
            <translation>The login screen is being prepared</translation>
        </message>
    </context>
    <context>
        <name>MCAccountChangePwdVC</name>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="433" />
            <source>修改密码</source>
            <translation>Change Password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="451" />
            <source>旧密码</source>
            <translation>Old password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="452" />
            <source>新密码</source>
            <translation>New password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="456" />
            <source>确认新密码</source>
            <translation>Confirm new password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="458" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="465" />
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="526" />
            <source>网络通讯异常</source>
            <translation>Network error</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="535" />
            <source>请输入旧密码</source>
            <translation>Please enter your old password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="544" />
            <source>请再次输入新密码</source>
            <translation>Please re-enter your new password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="548" />
            <source>两次输入的新密码不一致</source>
            <translation>The new passwords do not match</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="552" />
            <source>正在保存……</source>
            <translation>Saving…</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="561" />
            <source>密码修改失败</source>
            <translation>Failed to change password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="575" />
            <source>密码修改成功</source>
            <translation>Password changed</translation>
        </message>
    </context>
    <context>
        <name>MCForgetPwdResetByEmail1VC</name>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="317" />
            <source>邮箱找回</source>
            <translation>Reset by Email</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="317" />
            <source>手机找回</source>
            <translation>Reset by Phone</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="319" />
            <source>请输入邮箱地址</source>
            <translation>Please enter your email address</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="323" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="340" />
            <source>邮件格式不正确</source>
            <translation>Invalid email address</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="343" />
            <source>正在处理</source>
            <translation>Processing</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="351" />
            <source>重置邮件已发送，请查收</source>
            <translation>A reset email has been sent. Please check your inbox.</translation>
        </message>
    </context>
    <context>
        <name>MCForgetPwdResetByMobile1VC</name>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="251" />
            <source>手机找回</source>
            <translation>Reset by Phone</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="251" />
            <source>邮箱找回</source>
            <translation>Reset by Email</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="253" />
            <source>请输入手机号</source>
            <translation>Please enter your phone number</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="257" />
            <source>下一步</source>
            <translation>Next</translation>
        </message>
    </context>
    <context>
        <name>MCForgetPwdResetByMobile2VC</name>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="80" />
            <source>手机找回</source>
            <translation>Reset by Phone</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="80" />
            <source>邮箱找回</source>
            <translation>Reset by Email</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="83" />
            <source>请输入短信验证码</source>
            <translation>Please enter the SMS code</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="90" />
            <source>重新发送</source>
            <translation>Resend</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="100" />
            <source>请输入新密码</source>
            <translation>Please enter a new password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="103" />
            <source>请再次输入新密码</source>
            <translation>Please re-enter your new password</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="107" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="150" />
            <location filename="../shell/PasswordScreens.cpp" line="158" />
            <source>%1 s</source>
            <translation>%1 s</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="182" />
            <source>短信发送失败</source>
            <translation>Failed to send SMS</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="203" />
            <source>密码长度不能少于6位</source>
            <translation>Password must be at least 6 characters</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="207" />
            <source>两次输入的密码不一致</source>
            <translation>The passwords do not match</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="211" />
            <source>密码不能超过20个字符</source>
            <translation>Password cannot exceed 20 characters</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="215" />
            <source>密码中必须包含字母和数字</source>
            <translation>Password must contain both letters and numbers</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="218" />
            <source>修改密码……</source>
            <translation>Changing password…</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="227" />
            <source>密码重置成功</source>
            <translation>Password reset successfully</translation>
        </message>
    </context>
    <context>
        <name>MCHomeWC</name>
        <message>
            <location filename="../shell/MCHomeWC.cpp" line="67" />
            <source>会话</source>
            <translation>Conversation</translation>
        </message>
        <message>
            <location filename="../shell/MCHomeWC.cpp" line="184" />
            <source>欢迎回来</source>
            <translation>Welcome back</translation>
        </message>
        <message>
            <location filename="../shell/MCHomeWC.cpp" line="207" />
            <source>自动登录失败，请重新登录</source>
            <translation>Automatic login failed; please log in again</translation>
        </message>
    </context>
    <context>
        <name>MCLoginByAccountVC</name>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="258" />
            <source>账号登录</source>
            <translation>Account Login</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="262" />
            <source>请输入账号</source>
            <translation>Please enter your account</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="267" />
            <source>请输入密码</source>
            <translation>Please enter your password</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="273" />
            <source>记住我</source>
            <translation>Remember me</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="280" />
            <source>忘记密码？</source>
            <translation>Forgot password?</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="287" />
            <source>登录</source>
            <translation>Log In</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="294" />
            <source>服务协议</source>
            <translation>Terms of Service</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="301" />
            <source>扫码登录</source>
            <translation>QR Code Login</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="336" />
            <source>请填写用户名</source>
            <translation>Please enter your username</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="341" />
            <source>请填写密码</source>
            <translation>Please enter your password</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="345" />
            <source>正在验证……</source>
            <translation>Verifying…</translation>
        </message>
    </context>
    <context>
        <name>MCLoginByQRCodeVC</name>
        <message>
            <location filename="../shell/QRCodeLogin.cpp" line="84" />
            <source>扫码登录</source>
            <translation>QR Code Login</translation>
        </message>
        <message>
            <location filename="../shell/QRCodeLogin.cpp" line="92" />
            <source>请使用手机客户端扫描二维码登录</source>
            <translation>Scan the QR code with the mobile app to log in</translation>
        </message>
        <message>
            <location filename="../shell/QRCodeLogin.cpp" line="98" />
            <source>刷新二维码</source>
            <translation>Refresh QR Code</translation>
        </message>
        <message>
            <location filename="../shell/QRCodeLogin.cpp" line="103" />
            <source>账号登录</source>
            <translation>Account Login</translation>
        </message>
        <message>
            <location filename="../shell/QRCodeLogin.cpp" line="198" />
            <source>正在进行登录……</source>
            <translation>Logging in…</translation>
        </message>
    </context>
    <context>
        <name>MCLoginSideBarVC</name>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="126" />
            <source>1个平台+30余种办公应用，助力企业移动信息化</source>
            <translation>One platform, 30+ office apps, powering mobile enterprise IT</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="127" />
            <source>7大智能办公模块，统一管理后台，助力企业智能办公。定制开发、系统整合，为您量身打造新一代智能办公应用</source>
            <translation>7 smart office modules with a unified admin console, powering the smart enterprise office. Custom development and system integration deliver next-generation smart office apps tailored to you.</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="140" />
            <source>设备编号: %1</source>
            <translation>Device ID: %1</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="147" />
            <source>默认</source>
            <translation>Default</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="147" />
            <source>内网测试</source>
            <translation>Intranet Test</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="147" />
            <source>测试服务器</source>
            <translation>Test Server</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="147" />
            <source>内网HTTPS</source>
            <translation>Intranet HTTPS</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="155" />
            <source>保存</source>
            <translation>Save</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="214" />
            <source>MINA服务: %1</source>
            <translation>MINA service: %1</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="214" />
            <source>连接成功</source>
            <translation>Connected</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="214" />
            <source>尚未连接</source>
            <translation>Not connected</translation>
        </message>
        <message>
            <location filename="../shell/LoginScreens.cpp" line="229" />
            <source>服务器地址不正确</source>
            <translation>Invalid server address</translation>
        </message>
    </context>
    <context>
        <name>MCPasswordIndicatorView</name>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="368" />
            <source>弱</source>
            <translation>Weak</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="369" />
            <source>中</source>
            <translation>Medium</translation>
        </message>
        <message>
            <location filename="../shell/PasswordScreens.cpp" line="369" />
            <source>强</source>
            <translation>Strong</translation>
        </message>
    </context>
    <context>
        <name>MenubarController</name>
        <message>
            <location filename="../shell/MenubarController.cpp" line="126" />
            <source>Corvanel</source>
            <translation>Corvanel</translation>
        </message>
        <message>
            <location filename="../shell/MenubarController.cpp" line="126" />
            <source>Corvanel（%1 条未读）</source>
            <translation>Corvanel (%1 unread)</translation>
        </message>
    </context>
    <context>
        <name>NSTextViewWithPlaceHolder</name>
        <message>
            <location filename="../shell/SmallWidgets.cpp" line="226" />
            <source>请输入您的反馈意见（500字以内）</source>
            <translation>Please enter your feedback (up to 500 characters)</translation>
        </message>
    </context>
    <context>
        <name>UICommon</name>
        <message>
            <location filename="../shell/UICommon.cpp" line="127" />
            <source>号码</source>
            <translation>Number</translation>
        </message>
        <message>
            <location filename="../shell/UICommon.cpp" line="181" />
            <source>即时通讯服务暂时不可用，请稍后再试</source>
            <translation>The messaging service is temporarily unavailable. Please try again later.</translation>
        </message>
        <message>
            <location filename="../shell/UICommonFeedback.cpp" line="215" />
            <location filename="../shell/UICommonFeedback.cpp" line="216" />
            <source>消息</source>
            <translation>Message</translation>
        </message>
        <message>
            <location filename="../shell/UICommonFeedback.cpp" line="218" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>UserConfig</name>
        <message>
            <location filename="../shell/UserConfigSession.cpp" line="55" />
            <source>无法加载服务器配置！</source>
            <translation>Unable to load the server configuration!</translation>
        </message>
    </context>
    <context>
        <name>MCSelectSearchModel</name>
        <message>
            <location filename="../directory/MCSelectModels.cpp" line="656" />
            <source>没有找到相关结果</source>
            <translation>No results</translation>
        </message>
    </context>
    <context>
        <name>MCSelectTreeModel</name>
        <message>
            <location filename="../directory/MCSelectModels.cpp" line="33" />
            <source>我的群组</source>
            <translation>My Groups</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectModels.cpp" line="36" />
            <source>企业通讯录</source>
            <translation>Company Directory</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectModels.cpp" line="39" />
            <source>最近会话</source>
            <translation>Recent Chats</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectModels.cpp" line="124" />
            <source>(没有群组)</source>
            <translation>(No groups)</translation>
        </message>
    </context>
    <context>
        <name>MCSelectWC</name>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="56" />
            <source>最多只能选择%1项</source>
            <translation>You can select at most %1</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="150" />
            <location filename="../directory/MCSelectWC.cpp" line="220" />
            <location filename="../directory/MCSelectWC.cpp" line="329" />
            <source>添加联系人</source>
            <translation>Add Contacts</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="231" />
            <source>企业通讯录</source>
            <translation>Company Directory</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="232" />
            <source>联系人</source>
            <translation>Contacts</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="247" />
            <source>搜索</source>
            <translation>Search</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="279" />
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="289" />
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="290" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="465" />
            <source>人</source>
            <translation> people</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="465" />
            <source>项</source>
            <translation> items</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="466" />
            <source>已选</source>
            <translation>Selected</translation>
        </message>
        <message>
            <location filename="../directory/MCSelectWC.cpp" line="468" />
            <source>最多选择</source>
            <translation>at most </translation>
        </message>
    </context>
    <context>
        <name>MCSelectedListModel</name>
        <message>
            <location filename="../directory/MCSelectModels.cpp" line="749" />
            <source>暂无选择</source>
            <translation>Nothing selected</translation>
        </message>
    </context>
    <context>
        <name>QObject</name>
        <message>
            <location filename="../directory/MCSelectSelection.cpp" line="35" />
            <source>人</source>
            <translation> people</translation>
        </message>
    </context>
    <context>
        <name>CLNActionDelegateHandler</name>
        <message>
            <location filename="../calls/CLNActionDelegateHandler.cpp" line="104" />
            <source>呼叫失败</source>
            <translation> could not be reached</translation>
        </message>
        <message>
            <location filename="../calls/CLNActionDelegateHandler.cpp" line="175" />
            <source>暂时无人接听</source>
            <translation>No answer for now</translation>
        </message>
    </context>
    <context>
        <name>XMDesktopSharePanelWC</name>
        <message>
            <location filename="../calls/XMDesktopSharePanelWC.cpp" line="46" />
            <source>停止共享</source>
            <translation>Stop Sharing</translation>
        </message>
    </context>
    <context>
        <name>XMIncomingPrompt</name>
        <message>
            <location filename="../calls/XMIncomingPrompt.cpp" line="102" />
            <source>接听</source>
            <translation>Accept</translation>
        </message>
        <message>
            <location filename="../calls/XMIncomingPrompt.cpp" line="104" />
            <source>拒绝</source>
            <translation>Decline</translation>
        </message>
        <message>
            <location filename="../calls/XMIncomingPrompt.cpp" line="144" />
            <source>未知</source>
            <translation>Unknown</translation>
        </message>
        <message>
            <location filename="../calls/XMIncomingPrompt.cpp" line="147" />
            <source>发起了语音会议……</source>
            <translation>started a voice meeting…</translation>
        </message>
        <message>
            <location filename="../calls/XMIncomingPrompt.cpp" line="150" />
            <source>发起了视频会议……</source>
            <translation>started a video meeting…</translation>
        </message>
        <message>
            <location filename="../calls/XMIncomingPrompt.cpp" line="186" />
            <source>会议已结束</source>
            <translation>The meeting has ended</translation>
        </message>
        <message>
            <location filename="../calls/XMIncomingPrompt.cpp" line="207" />
            <source>拒绝接听</source>
            <translation>Declined</translation>
        </message>
    </context>
    <context>
        <name>XMUtil</name>
        <message>
            <location filename="../calls/XMUtil.cpp" line="138" />
            <source>音视频服务尚未就绪，请稍后再试</source>
            <translation>Calls are not available yet. Please try again later.</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="194" />
            <source>请先选择一个会话</source>
            <translation>Select a conversation first</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="200" />
            <source>无效的员工编号</source>
            <translation>Invalid employee ID</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="208" />
            <source>无效的群组</source>
            <translation>Invalid group</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="219" />
            <source>群成员尚未加载，请稍后再试</source>
            <translation>Group members are not loaded yet. Please try again later.</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="224" />
            <source>当前会话不能发起通话</source>
            <translation>Calls cannot be started from this conversation</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="392" />
            <source>呼叫了您</source>
            <translation> is calling you</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="393" />
            <source>会议中</source>
            <translation>In a meeting</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="460" />
            <source>无法进入会议频道</source>
            <translation>Could not enter the meeting channel</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="462" />
            <source>无法建立呼叫</source>
            <translation>Could not set up the call</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="464" />
            <source>无法启动摄像头，请再试一次</source>
            <translation>Could not start the camera. Please try again.</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="466" />
            <source>未授权访问摄像头，请设置</source>
            <translation>Camera access is not allowed. Please check the settings.</translation>
        </message>
        <message>
            <location filename="../calls/XMUtil.cpp" line="468" />
            <source>遇到了意外的错误</source>
            <translation>An unexpected error occurred</translation>
        </message>
    </context>
    <context>
        <name>MCContactTreeModel</name>
        <message>
            <location filename="../directory/MCContactTreeModel.cpp" line="27" />
            <source>联系人</source>
            <translation>Contacts</translation>
        </message>
        <message>
            <location filename="../directory/MCContactTreeModel.cpp" line="30" />
            <source>我的群组</source>
            <translation>My Groups</translation>
        </message>
        <message>
            <location filename="../directory/MCContactTreeModel.cpp" line="33" />
            <source>企业通讯录</source>
            <translation>Company Directory</translation>
        </message>
        <message>
            <location filename="../directory/MCContactTreeModel.cpp" line="36" />
            <source>管理员</source>
            <translation>Administrators</translation>
        </message>
        <message>
            <location filename="../directory/MCContactTreeModel.cpp" line="97" />
            <source>(没有联系人群组)</source>
            <translation>(No contact groups)</translation>
        </message>
        <message>
            <location filename="../directory/MCContactTreeModel.cpp" line="131" />
            <source>(没有群组)</source>
            <translation>(No groups)</translation>
        </message>
    </context>
    <context>
        <name>MCContactEntListModel</name>
        <message>
            <location filename="../directory/MCContactEntListModel.cpp" line="111" />
            <source>暂无数据</source>
            <translation>No data</translation>
        </message>
        <message>
            <location filename="../directory/MCContactEntListModel.cpp" line="116" />
            <source> (兼职)</source>
            <translation> (part-time)</translation>
        </message>
    </context>
    <context>
        <name>NSContactEntDeptVC</name>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="58" />
            <source>搜索</source>
            <translation>Search</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="167" />
            <source>添加分组</source>
            <translation>Add Group</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="169" />
            <source>重新下载通讯录</source>
            <translation>Download Directory Again</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="172" />
            <source>重命名</source>
            <translation>Rename</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="173" />
            <source>删除该组</source>
            <translation>Delete Group</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="182" />
            <source>请输入分组名称</source>
            <translation>Enter a group name</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="185" />
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="191" />
            <source>请填写分组名称</source>
            <translation>Please enter a group name</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="199" />
            <source>创建</source>
            <translation>Create</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="228" />
            <source>删除分组&quot;%1&quot;吗？</source>
            <translation>Delete the group &quot;%1&quot;?</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="229" />
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="244" />
            <source>正在创建群组</source>
            <translation>Creating the group</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="271" />
            <source>正在重命名群组</source>
            <translation>Renaming the group</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="298" />
            <source>正在删除……</source>
            <translation>Deleting…</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="355" />
            <source>重新下载通讯录成功!</source>
            <translation>Directory downloaded again!</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="357" />
            <source>重新下载通讯录失败!</source>
            <translation>Downloading the directory failed!</translation>
        </message>
    </context>
    <context>
        <name>MCContactEntListVC</name>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="414" />
            <source>企业通讯录</source>
            <translation>Company Directory</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="422" />
            <source>管理员</source>
            <translation>Administrators</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="435" />
            <source>发送即时消息</source>
            <translation>Send Message</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="437" />
            <source>添加联系人至</source>
            <translation>Add Contact To</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="447" />
            <source>没有分组</source>
            <translation>No groups</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="470" />
            <source>正在添加联系人……</source>
            <translation>Adding the contact…</translation>
        </message>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="481" />
            <source>添加成功!</source>
            <translation>Added!</translation>
        </message>
    </context>
    <context>
        <name>AMModuleBiz</name>
        <message>
            <source>不支持的模块</source>
            <translation>This module is not supported</translation>
        </message>
    </context>
    <context>
        <name>JSStationService</name>
        <message>
            <source>网络连接失败，请检查网络设置</source>
            <translation>Network connection failed. Please check your network settings.</translation>
        </message>
    </context>
    <context>
        <name>UICommon</name>
        <message>
            <source>无关联程序可以打开这个文档</source>
            <translation>No application can open this document</translation>
        </message>
    </context>
    <context>
        <name>MCLoginByQRCodeVC</name>
        <message>
            <source>服务协议</source>
            <translation>Service Agreement</translation>
        </message>
    </context>
    <context>
        <name>MCWebBrowserVC</name>
        <message>
            <source>保存文件</source>
            <translation>Save File</translation>
        </message>
        <message>
            <source>在浏览器中打开</source>
            <translation>Open in Browser</translation>
        </message>
        <message>
            <source>加载失败</source>
            <translation>Failed to load</translation>
        </message>
        <message>
            <source>网页请求进行二维码扫描，请使用手机端查看</source>
            <translation>This page asks to scan a QR code. Please open it on your phone.</translation>
        </message>
        <message>
            <source>保存完成！</source>
            <translation>Saved!</translation>
        </message>
        <message>
            <source>保存失败</source>
            <translation>Save failed</translation>
        </message>
        <message>
            <source>上传图片</source>
            <translation>Upload Picture</translation>
        </message>
        <message>
            <source>图片</source>
            <translation>Pictures</translation>
        </message>
    </context>
    <context>
        <name>CSEvent</name>
        <message>
            <source>每天</source>
            <translation>Daily</translation>
        </message>
        <message>
            <source>每周</source>
            <translation>Weekly</translation>
        </message>
        <message>
            <source>每月</source>
            <translation>Monthly</translation>
        </message>
        <message>
            <source>每年</source>
            <translation>Yearly</translation>
        </message>
        <message>
            <source>自定义</source>
            <translation>Custom</translation>
        </message>
        <message>
            <source>永不</source>
            <translation>Never</translation>
        </message>
        <message>
            <source>RepeatMode_No</source>
            <translation>No repeat</translation>
        </message>
        <message>
            <source>RepeatMode_ByWeek</source>
            <translation>Weekly</translation>
        </message>
        <message>
            <source>RepeatMode_ByMonth</source>
            <translation>Monthly</translation>
        </message>
        <message>
            <source>尚不支持的重复方式</source>
            <translation>Repeat mode not supported yet</translation>
        </message>
    </context>
    <context>
        <name>MCEventDetailVC</name>
        <message>
            <source>日程详情</source>
            <translation>Event Details</translation>
        </message>
        <message>
            <source>拒绝</source>
            <translation>Decline</translation>
        </message>
        <message>
            <source>同意</source>
            <translation>Accept</translation>
        </message>
        <message>
            <source>yyyy-MM-dd EEE HH:mm</source>
            <translation>yyyy-MM-dd EEE HH:mm</translation>
        </message>
        <message>
            <source>日程内容</source>
            <translation>Subject</translation>
        </message>
        <message>
            <source>开始时间</source>
            <translation>Starts</translation>
        </message>
        <message>
            <source>结束时间</source>
            <translation>Ends</translation>
        </message>
        <message>
            <source>是否接受</source>
            <translation>Your answer</translation>
        </message>
        <message>
            <source>已接受</source>
            <translation>Accepted</translation>
        </message>
        <message>
            <source>已拒绝</source>
            <translation>Declined</translation>
        </message>
        <message>
            <source>日程加载失败</source>
            <translation>Failed to load the event</translation>
        </message>
        <message>
            <source>正在提交</source>
            <translation>Submitting</translation>
        </message>
        <message>
            <source>提交失败</source>
            <translation>Submission failed</translation>
        </message>
    </context>
    <context>
        <name>MCAboutVC</name>
        <message>
            <source>关于</source>
            <translation>About</translation>
        </message>
        <message>
            <source>服务协议</source>
            <translation>Service Agreement</translation>
        </message>
        <message>
            <source>Corvanel3</source>
            <translation>Corvanel</translation>
        </message>
    </context>
    <context>
        <name>MCFeedbackVC</name>
        <message>
            <source>意见反馈</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>反馈类型</source>
            <translation>Type</translation>
        </message>
        <message>
            <source>请输入您的意见或建议（500字以内）</source>
            <translation>Your comments or suggestions (up to 500 characters)</translation>
        </message>
        <message>
            <source>发送</source>
            <translation>Send</translation>
        </message>
        <message>
            <source>无法获取反馈类型</source>
            <translation>Could not load the feedback types</translation>
        </message>
        <message>
            <source>反馈意见不能为空</source>
            <translation>Please enter your feedback</translation>
        </message>
        <message>
            <source>反馈意见不能超过500个字</source>
            <translation>Feedback cannot be longer than 500 characters</translation>
        </message>
        <message>
            <source>请选择反馈类型</source>
            <translation>Please choose a feedback type</translation>
        </message>
        <message>
            <source>发送中</source>
            <translation>Sending</translation>
        </message>
        <message>
            <source>发送失败, 请稍候再试</source>
            <translation>Sending failed. Please try again later.</translation>
        </message>
        <message>
            <source>感谢您对Corvanel的关注与支持，我们会认真处理您的反馈，尽快修复和完善相关功能</source>
            <translation>Thank you for your feedback. We will look into it and improve Corvanel as soon as we can.</translation>
        </message>
    </context>
    <context>
        <name>MCDebugUtil</name>
        <message>
            <source>发送诊断报告</source>
            <translation>Send Diagnostic Report</translation>
        </message>
        <message>
            <source>诊断报告包含本机的消息数据库、通讯录数据库、消息连接日志以及设备和软件信息，不含密码。确定要发送吗？</source>
            <translation>The diagnostic report holds this computer's message database, directory database, message-link logs and device and software details, but no passwords. Send it?</translation>
        </message>
        <message>
            <source>发送</source>
            <translation>Send</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
    </context>
</TS>