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
        <name>DataSetup</name>
        <message>
            <location filename="../shell/DataSetup.cpp" line="150" />
            <source>通讯录下载失败，请稍后在通讯录中重新下载</source>
            <translation>The directory could not be downloaded. Download it again later from the Contacts tab.</translation>
        </message>
        <message>
            <location filename="../shell/DataSetup.cpp" line="237" />
            <source>新的通讯录未能载入，当前显示的是原来的通讯录</source>
            <translation>The new directory could not be loaded. The previous directory is shown.</translation>
        </message>
        <message>
            <location filename="../shell/DataSetup.cpp" line="254" />
            <source>通讯录过大，本机无法载入，请联系管理员</source>
            <translation>The directory is too large to be loaded on this computer. Please contact your administrator.</translation>
        </message>
        <message>
            <location filename="../shell/DataSetup.cpp" line="255" />
            <source>新的通讯录过大，未能载入，当前显示的是原来的通讯录</source>
            <translation>The new directory is too large to be loaded. The previous directory is shown.</translation>
        </message>
    </context>
    <context>
        <name>MCNotifyCenter</name>
        <message>
            <source>消息服务器的证书未通过验证，连接已被拒绝，暂时无法收发消息。请联系管理员。</source>
            <translation>The message server's certificate failed verification and the connection was refused: messages cannot be sent or received for now. Please contact your administrator.</translation>
        </message>
        <message>
            <location filename="../shell/AppDelegate.cpp" line="359" />
            <source>磁盘空间不足，收到的消息暂时无法保存。请释放磁盘空间，之后消息会继续收到，不会丢失。如果在此之前退出，可打开相应的聊天，点击输入框右上方的“历史消息”找到这些消息。</source>
            <translation>The disk is full: messages that arrive cannot be stored for now. Free some disk space and they will keep arriving; none are lost. If you quit before then, open the chat and click History at the top right of the input box to find them.</translation>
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
            <location filename="../shell/LibraryTexts.cpp" line="20" />
            <source>服务器的证书未通过验证，连接已被拒绝</source>
            <translation>The server's certificate was refused: the connection was not made</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="21" />
            <source>服务器的回复无法识别</source>
            <translation>The server's reply could not be read</translation>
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
            <source>主持人已将你移出此会议，需主持人再次邀请才能加入</source>
            <translation>The host removed you from this meeting; you can join again once the host invites you back</translation>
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
            <translation> started a call</translation>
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
            <source>哎呀呀,网络通讯失败了,请稍候再试</source>
            <translation>Oops, the network failed; please try again later</translation>
        </message>
        <message>
            <source>您的登录信息已经失效，请重新登录！</source>
            <translation>Your login has expired. Please log in again.</translation>
        </message>
        <message>
            <source>上传头像失败</source>
            <translation>Could not upload the picture</translation>
        </message>
        <message>
            <source>修改群信息失败</source>
            <translation>Could not change the group</translation>
        </message>
        <message>
            <source>发自</source>
            <translation>From</translation>
        </message>
        <message>
            <source>会议</source>
            <translation>Meeting</translation>
        </message>
        <message>
            <source>未接来电</source>
            <translation>Missed call</translation>
        </message>
        <message>
            <source>第三方消息</source>
            <translation>Third-party message</translation>
        </message>
        <message>
            <source>系统消息</source>
            <translation>System Messages</translation>
        </message>
        <message>
            <source>群消息</source>
            <translation>Group message</translation>
        </message>
        <message>
            <source>网址</source>
            <translation>Link</translation>
        </message>
        <message>
            <source>考勤</source>
            <translation>Attendance</translation>
        </message>
        <message>
            <source>[投票问卷]</source>
            <translation>[Poll]</translation>
        </message>
        <message>
            <source>[抽奖]</source>
            <translation>[Lucky Draw]</translation>
        </message>
        <message>
            <source>[文件]</source>
            <translation>[File]</translation>
        </message>
        <message>
            <source>[文章]</source>
            <translation>[Article]</translation>
        </message>
        <message>
            <source>[电话会议]</source>
            <translation>[Conference Call]</translation>
        </message>
        <message>
            <source>[网址]</source>
            <translation>[Link]</translation>
        </message>
        <message>
            <source>[草稿] </source>
            <translation>[Draft] </translation>
        </message>
        <message>
            <source>[有人@我]</source>
            <translation>[Mentioned]</translation>
        </message>
        <message>
            <source>[位置]</source>
            <translation>[Location]</translation>
        </message>
        <message>
            <source>[视频通话]</source>
            <translation>[Video Call]</translation>
        </message>
        <message>
            <source>[音频通话]</source>
            <translation>[Voice Call]</translation>
        </message>
        <message>
            <source>未知</source>
            <translation>Unknown</translation>
        </message>
        <message>
            <source>字节</source>
            <translation>bytes</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="44" />
            <source>MCGroupChatTVC_TITLE</source>
            <translation>Group chat</translation>
        </message>
        <message>
            <source>MessageBiz_Title4Image</source>
            <translation>[Picture]</translation>
        </message>
        <message>
            <source>MessageBiz_Title4ShortVideo</source>
            <translation>[Short video]</translation>
        </message>
        <message>
            <source>MessageBiz_Title4Sound</source>
            <translation>[Voice]</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="45" />
            <source>网络通讯失败</source>
            <translation>Network communication failed</translation>
        </message>
        <message>
            <location filename="../shell/LibraryTexts.cpp" line="46" />
            <source>企业公告</source>
            <translation>Notices</translation>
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
        <name>DesktopNotifier</name>
        <message>
            <source>查看</source>
            <translation>View</translation>
        </message>
    </context>
    <context>
        <name>Files</name>
        <message>
            <source>没有权限</source>
            <translation>permission denied</translation>
        </message>
        <message>
            <source>磁盘空间不足</source>
            <translation>the disk is full</translation>
        </message>
        <message>
            <source>磁盘只读</source>
            <translation>the disk is read-only</translation>
        </message>
        <message>
            <source>上级文件夹不存在</source>
            <translation>a folder above it is missing</translation>
        </message>
        <message>
            <source>同名的文件已存在</source>
            <translation>a file of that name exists</translation>
        </message>
        <message>
            <source>同名的文件夹已存在</source>
            <translation>a folder of that name exists</translation>
        </message>
        <message>
            <source>链接层数过多</source>
            <translation>too many levels of links</translation>
        </message>
        <message>
            <source>路径过长</source>
            <translation>the path is too long</translation>
        </message>
        <message>
            <source>打开的文件过多</source>
            <translation>too many open files</translation>
        </message>
        <message>
            <source>读写出错</source>
            <translation>input/output error</translation>
        </message>
        <message>
            <source>系统错误 %1</source>
            <translation>system error %1</translation>
        </message>
        <message>
            <source>未指定文件夹</source>
            <translation>no folder named</translation>
        </message>
        <message>
            <source>无法创建：%1</source>
            <translation>cannot create it: %1</translation>
        </message>
        <message>
            <source>无法读取：%1</source>
            <translation>cannot read it: %1</translation>
        </message>
        <message>
            <source>它是一个链接</source>
            <translation>it is a link</translation>
        </message>
        <message>
            <source>它不是文件夹</source>
            <translation>it is not a folder</translation>
        </message>
        <message>
            <source>它属于用户 %1</source>
            <translation>it belongs to user %1</translation>
        </message>
        <message>
            <source>其他用户也能使用它（权限 %1）</source>
            <translation>others may use it (mode %1)</translation>
        </message>
    </context>
    <context>
        <name>ZipData</name>
        <message>
            <source>无法打开文件</source>
            <translation>cannot open the file</translation>
        </message>
        <message>
            <source>无法创建临时文件</source>
            <translation>cannot create a temporary file</translation>
        </message>
        <message>
            <source>无法把压缩文件放到目标位置</source>
            <translation>cannot put the archive in its place</translation>
        </message>
        <message>
            <source>读取文件出错</source>
            <translation>a file could not be read</translation>
        </message>
        <message>
            <source>写入压缩文件出错</source>
            <translation>the archive could not be written</translation>
        </message>
        <message>
            <source>无法删除文件</source>
            <translation>cannot remove the file</translation>
        </message>
        <message>
            <source>文件不存在</source>
            <translation>the file does not exist</translation>
        </message>
        <message>
            <source>文件已存在</source>
            <translation>the file already exists</translation>
        </message>
        <message>
            <source>内存不足</source>
            <translation>out of memory</translation>
        </message>
        <message>
            <source>压缩出错（错误码 %1）</source>
            <translation>archive error (code %1)</translation>
        </message>
        <message>
            <source>%1（%2）</source>
            <translation>%1 (%2)</translation>
        </message>
        <message>
            <source>没有可压缩的内容</source>
            <translation>nothing to archive</translation>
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
            <source>本机没有密钥服务，密码不会被保存，下次登录请重新输入密码。</source>
            <translation>This computer has no secret service: your password was not kept. Enter it again at the next login.</translation>
        </message>
        <message>
            <source>服务器地址使用未加密的 http:// 连接，账号、密码和消息可能被网络上的他人看到。</source>
            <translation>The server address uses an unencrypted http:// connection: others on the network may see your account, password and messages.</translation>
        </message>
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
            <source>无法连接服务器，此二维码暂时不能用于登录。请检查网络或服务器地址，或使用账号登录。</source>
            <translation>Cannot reach the server, so this QR code cannot be used to log in for now. Check the network or the server address, or log in with your account.</translation>
        </message>
        <message>
            <source>正在以访客身份参加会议，离开会议后可扫码登录。</source>
            <translation>You are in a meeting as a guest. Leave the meeting to log in with the QR code.</translation>
        </message>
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
            <translation>Refresh Code</translation>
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
        <message>
            <source>服务协议</source>
            <translation>Terms</translation>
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
        <message>
            <source>正在创建群组</source>
            <translation>Creating the group…</translation>
        </message>
        <message>
            <source>无关联程序可以打开这个文档</source>
            <translation>No application can open this document</translation>
        </message>
        <message>
            <source>这个文件可能是程序或脚本，为了安全不会直接打开。要在文件夹中显示它吗？</source>
            <translation>This file may be a program or a script and is not opened directly, for your safety. Show it in its folder?</translation>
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
        <message>
            <source>(群组加载失败)</source>
            <translation>(Groups failed to load)</translation>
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
        <message>
            <source>你已被移出会议</source>
            <translation>You were removed from the meeting</translation>
        </message>
        <message>
            <source>你已断开与会议的连接</source>
            <translation>You lost the connection to the meeting</translation>
        </message>
        <message>
            <source>音视频服务器已断开，通话已结束</source>
            <translation>The media server went away; the call has ended</translation>
        </message>
        <message>
            <source>会议已结束</source>
            <translation>The meeting has ended</translation>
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
            <source>群组：%1</source>
            <translation>Group: %1</translation>
        </message>
    </context>
    <context>
        <name>XMUtil</name>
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
        <message>
            <source>无法连接音视频服务器，请挂断后再试</source>
            <translation>The media server cannot be reached. Hang up and try again.</translation>
        </message>
        <message>
            <source>与音视频服务器的连接已断开，请挂断后再试</source>
            <translation>The connection to the media server was lost. Hang up and try again.</translation>
        </message>
        <message>
            <source>无法接收一位参会者的音视频</source>
            <translation>The sound and picture of one participant cannot be received.</translation>
        </message>
        <message>
            <source>摄像头已断开，其他人看不到你的画面</source>
            <translation>The camera was disconnected. The others no longer see you.</translation>
        </message>
        <message>
            <source>麦克风已断开，其他人听不到你的声音</source>
            <translation>The microphone was disconnected. The others no longer hear you.</translation>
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
        <message>
            <source>(群组加载失败)</source>
            <translation>(Groups failed to load)</translation>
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
            <source>删除分组"%1"吗？</source>
            <translation>Delete the group "%1"?</translation>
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
        <message>
            <source>查看个人资料</source>
            <translation>View Profile</translation>
        </message>
    </context>
    <context>
        <name>CallWindows</name>
        <message>
            <location filename="../calls/CallWindowSupport.cpp" line="61" />
            <source>邀请您加入Corvanel会议</source>
            <translation>Invitation to a Corvanel meeting</translation>
        </message>
        <message>
            <location filename="../calls/CallWindowSupport.cpp" line="68" />
            <source>邀请您加入Corvanel会议，请点击链接入会</source>
            <translation> invites you to a Corvanel meeting. Click the link to join</translation>
        </message>
        <message>
            <location filename="../calls/CallWindowSupport.cpp" line="88" />
            <source>复制完成</source>
            <translation>Copied</translation>
        </message>
        <message>
            <location filename="../calls/CallWindowSupport.cpp" line="99" />
            <source>等待呼叫</source>
            <translation>Waiting</translation>
        </message>
        <message>
            <location filename="../calls/CallWindowSupport.cpp" line="102" />
            <source>正在呼叫</source>
            <translation>Calling</translation>
        </message>
        <message>
            <location filename="../calls/CallWindowSupport.cpp" line="105" />
            <source>呼叫失败</source>
            <translation>Call failed</translation>
        </message>
    </context>
    <context>
        <name>MCMemberListView</name>
        <message>
            <location filename="../calls/MCMemberListView.cpp" line="126" />
            <source> (主持人)</source>
            <translation> (Host)</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberListView.cpp" line="129" />
            <source> (访客)</source>
            <translation> (Guest)</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberListView.cpp" line="185" />
            <source>访客</source>
            <translation>Guest</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberListView.cpp" line="210" />
            <source>此会议中的人数</source>
            <translation>In this meeting</translation>
        </message>
    </context>
    <context>
        <name>MCMemberStatusVC</name>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="92" />
            <source>重新发起呼叫</source>
            <translation>Call Again</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="95" />
            <source>取消静音</source>
            <translation>Unmute</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="95" />
            <source>静音</source>
            <translation>Mute</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="97" />
            <source>显示视频</source>
            <translation>Show Video</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="98" />
            <source>隐藏视频</source>
            <translation>Hide Video</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="100" />
            <source>移除参会人</source>
            <translation>Remove</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="147" />
            <source>正在设置静音</source>
            <translation>Setting mute…</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="170" />
            <source>正在移出……</source>
            <translation>Removing…</translation>
        </message>
        <message>
            <location filename="../calls/MCMemberStatusVC.cpp" line="215" />
            <source>正在呼叫联系人</source>
            <translation>Calling the contact…</translation>
        </message>
    </context>
    <context>
        <name>MCMeetingPanel</name>
        <message>
            <location filename="../calls/MCMeetingPanel.cpp" line="73" />
            <source>麦克风</source>
            <translation>Microphone</translation>
        </message>
        <message>
            <location filename="../calls/MCMeetingPanel.cpp" line="75" />
            <source>扬声器</source>
            <translation>Speaker</translation>
        </message>
        <message>
            <location filename="../calls/MCMeetingPanel.cpp" line="77" />
            <source>添加参会人</source>
            <translation>Add Participants</translation>
        </message>
        <message>
            <location filename="../calls/MCMeetingPanel.cpp" line="79" />
            <source>分享会议</source>
            <translation>Share Meeting</translation>
        </message>
        <message>
            <location filename="../calls/MCMeetingPanel.cpp" line="81" />
            <source>挂断</source>
            <translation>Hang Up</translation>
        </message>
        <message>
            <location filename="../calls/MCMeetingPanel.cpp" line="89" />
            <source>复制会议链接</source>
            <translation>Copy Meeting Link</translation>
        </message>
        <message>
            <location filename="../calls/MCMeetingPanel.cpp" line="90" />
            <source>通过邮件邀请</source>
            <translation>Invite by Mail</translation>
        </message>
        <message>
            <location filename="../calls/MCMeetingPanel.cpp" line="101" />
            <source>等待接听</source>
            <translation>Waiting for answer</translation>
        </message>
        <message>
            <source>对方已拒绝</source>
            <translation>The call was declined</translation>
        </message>
        <message>
            <source>对方正在通话中</source>
            <translation>They are in another call</translation>
        </message>
        <message>
            <source>无人接听</source>
            <translation>No answer</translation>
        </message>
        <message>
            <source>%1等%2人</source>
            <translation>%1 and others (%2)</translation>
        </message>
    </context>
    <context>
        <name>MCAGAudioControlPanelVC</name>
        <message>
            <location filename="../calls/MCAGWC.cpp" line="51" />
            <source>语音会议</source>
            <translation>Voice Meeting</translation>
        </message>
    </context>
    <context>
        <name>MCAGWC</name>
        <message>
            <location filename="../calls/MCAGWC.cpp" line="51" />
            <source>语音会议</source>
            <translation>Voice Meeting</translation>
        </message>
    </context>
    <context>
        <name>MCAGVideoMakingCallVC</name>
        <message>
            <location filename="../calls/MCAGVideoMakingCallVC.cpp" line="69" />
            <source>摄像头</source>
            <translation>Camera</translation>
        </message>
        <message>
            <location filename="../calls/MCAGVideoMakingCallVC.cpp" line="72" />
            <source>全屏</source>
            <translation>Full Screen</translation>
        </message>
        <message>
            <location filename="../calls/MCAGVideoMakingCallVC.cpp" line="75" />
            <source>共享桌面</source>
            <translation>Share Desktop</translation>
        </message>
        <message>
            <location filename="../calls/MCAGVideoMakingCallVC.cpp" line="425" />
            <source>桌面共享结束</source>
            <translation>Desktop sharing ended</translation>
        </message>
        <message>
            <source>桌面共享已中断</source>
            <translation>Desktop sharing was interrupted</translation>
        </message>
        <message>
            <location filename="../calls/MCAGVideoMakingCallVC.cpp" line="427" />
            <source>结束桌面共享失败</source>
            <translation>Could not stop sharing the desktop</translation>
        </message>
        <message>
            <location filename="../calls/MCAGVideoMakingCallVC.cpp" line="434" />
            <source>您正在共享桌面</source>
            <translation>You are sharing your desktop</translation>
        </message>
        <message>
            <location filename="../calls/MCAGVideoMakingCallVC.cpp" line="436" />
            <source>桌面共享失败</source>
            <translation>Could not share the desktop</translation>
        </message>
    </context>
    <context>
        <name>MCAGVideoWC</name>
        <message>
            <location filename="../calls/MCAGVideoWC.cpp" line="79" />
            <source>视频会议</source>
            <translation>Video Meeting</translation>
        </message>
    </context>
    <context>
        <name>MCTelMemberStatusVC</name>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="94" />
            <source>取消静音</source>
            <translation>Unmute</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="94" />
            <source>静音</source>
            <translation>Mute</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="95" />
            <source>挂断</source>
            <translation>Hang Up</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="95" />
            <source>重新发起呼叫</source>
            <translation>Call Again</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="103" />
            <source>呼叫 手机号码</source>
            <translation>Call Mobile</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="106" />
            <source>呼叫 办公号码</source>
            <translation>Call Office Line</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="109" />
            <source>呼叫 分机号码</source>
            <translation>Call Extension</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="156" />
            <source>正在设置静音</source>
            <translation>Setting mute…</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="178" />
            <source>正在移出……</source>
            <translation>Removing…</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="201" />
            <source>正在呼叫联系人</source>
            <translation>Calling the contact…</translation>
        </message>
    </context>
    <context>
        <name>MCTelControlPanelVC</name>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="262" />
            <source>电话会议</source>
            <translation>Phone Conference</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="274" />
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="95" />
            <source>挂断</source>
            <translation>Hang Up</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="287" />
            <source>添加人员</source>
            <translation>Add People</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="288" />
            <source>添加号码</source>
            <translation>Add Number</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="339" />
            <source>参会者不能超过%1人</source>
            <translation>A conference holds at most %1 participants</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="349" />
            <source>添加联系人</source>
            <translation>Add Contacts</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="371" />
            <source>该用户已经在被叫名单中了</source>
            <translation>This person is already being called</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="201" />
            <source>正在呼叫联系人</source>
            <translation>Calling the contact…</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="403" />
            <source>请输入联系号码</source>
            <translation>Enter the number to call</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="408" />
            <source>呼叫</source>
            <translation>Call</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="411" />
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="428" />
            <source>电话号码不正确</source>
            <translation>The phone number is not valid</translation>
        </message>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="431" />
            <source>正在呼叫……</source>
            <translation>Calling…</translation>
        </message>
    </context>
    <context>
        <name>MCTelWC</name>
        <message>
            <location filename="../calls/MCTelWC.cpp" line="262" />
            <source>电话会议</source>
            <translation>Phone Conference</translation>
        </message>
        <message>
            <source>电话会议仍在进行。要挂断吗？</source>
            <translation>The telephone conference is still going on. Hang up?</translation>
        </message>
        <message>
            <source>挂断</source>
            <translation>Hang Up</translation>
        </message>
        <message>
            <source>继续会议</source>
            <translation>Stay in the Conference</translation>
        </message>
    </context>
    <context>
        <name>MCCreateMeetingVC</name>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="163" />
            <source>会议主题</source>
            <translation>Meeting subject</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="166" />
            <source>添加参会人</source>
            <translation>Add</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="184" />
            <source>参会人</source>
            <translation>Participants</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="197" />
            <source>发起</source>
            <translation>Start</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="224" />
            <source>不能选择自己</source>
            <translation>You cannot pick yourself</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="276" />
            <source>请填写会议主题</source>
            <translation>Please enter a subject</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="280" />
            <source>会议主题不能超过100个字符</source>
            <translation>The subject can be at most 100 characters</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="284" />
            <source>请添加参会人</source>
            <translation>Please add participants</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="303" />
            <source>创建视频会议</source>
            <translation>New Video Meeting</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="329" />
            <source>创建语音会议</source>
            <translation>New Voice Meeting</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="304" />
            <source>视频会议</source>
            <translation>Video Meeting</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="305" />
            <source>语音会议</source>
            <translation>Voice Meeting</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="338" />
            <source>请先中断当前的通话</source>
            <translation>Please end the current call first</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="349" />
            <source>准备发起呼叫……</source>
            <translation>Starting the call…</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="388" />
            <source>创建电话会议</source>
            <translation>New Phone Conference</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="390" />
            <source>国内电话</source>
            <translation>Domestic</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="391" />
            <source>国际电话</source>
            <translation>International</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="406" />
            <source>输入电话号码</source>
            <translation>Phone number</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="407" />
            <source>添加号码</source>
            <translation>Add Number</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="423" />
            <source>用户没有登记电话号码</source>
            <translation>This person has no phone number</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="443" />
            <source>不是有效的电话号码</source>
            <translation>Not a valid phone number</translation>
        </message>
        <message>
            <location filename="../calls/MCCreateMeetingDialogs.cpp" line="447" />
            <source>电话号码已经存在</source>
            <translation>The number is already added</translation>
        </message>
        <message>
            <source>主持人</source>
            <translation>Host</translation>
        </message>
        <message>
            <source>主持人%1不能同时作为参会人</source>
            <translation>The host %1 cannot also be an attendee</translation>
        </message>
        <message>
            <source>企业内参会人</source>
            <translation>Colleagues</translation>
        </message>
        <message>
            <source>企业外参会人</source>
            <translation>Outside attendees</translation>
        </message>
        <message>
            <source>会议室</source>
            <translation>Rooms</translation>
        </message>
        <message>
            <source>修改</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>修改会议</source>
            <translation>Edit Meeting</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>已经忽略了重复参会人</source>
            <translation>Duplicate attendees were skipped</translation>
        </message>
        <message>
            <source>开始时间</source>
            <translation>Start</translation>
        </message>
        <message>
            <source>提交</source>
            <translation>Submit</translation>
        </message>
        <message>
            <source>正在预订会议……</source>
            <translation>Booking the meeting…</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>点击移除参会人</source>
            <translation>Click to remove an attendee</translation>
        </message>
        <message>
            <source>结束时间</source>
            <translation>End</translation>
        </message>
        <message>
            <source>请输入会议主题</source>
            <translation>Please enter a subject</translation>
        </message>
        <message>
            <source>请选择结束时间</source>
            <translation>Choose the end</translation>
        </message>
        <message>
            <source>选择</source>
            <translation>Choose</translation>
        </message>
        <message>
            <source>预订会议</source>
            <translation>Book a Meeting</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>选择企业外参会人</source>
            <translation>Choose Outside Attendees</translation>
        </message>
    </context>
    <context>
        <name>MCAbstractTableCellView</name>
        <message>
            <source>未读</source>
            <translation>Unread</translation>
        </message>
        <message>
            <source>已读</source>
            <translation>Read</translation>
        </message>
        <message>
            <source>人未读</source>
            <translation> unread</translation>
        </message>
        <message>
            <source>全部已读</source>
            <translation>All read</translation>
        </message>
    </context>
    <context>
        <name>MCAbstractUnsupportedTableCellView</name>
        <message>
            <source>不支持的消息，请在手机上查看</source>
            <translation>Unsupported message. Please view it on your phone.</translation>
        </message>
    </context>
    <context>
        <name>MCAbstractURLTableCellView</name>
        <message>
            <source>无法打开的链接</source>
            <translation>Link cannot be opened</translation>
        </message>
    </context>
    <context>
        <name>MCChatLocalNetworkErrorTableCellView</name>
        <message>
            <source>网络不可用，请检查网络设置</source>
            <translation>The network is unavailable. Please check your network settings.</translation>
        </message>
    </context>
    <context>
        <name>MCChatDialogVC</name>
        <message>
            <source>此处有消息因磁盘已满未能保存，可在“历史消息”中查看</source>
            <translation>Messages here were not saved because the disk was full. Find them in History.</translation>
        </message>
        <message>
            <source>图片预览</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>语音</source>
            <translation>Voice</translation>
        </message>
        <message>
            <source>视频</source>
            <translation>Video</translation>
        </message>
        <message>
            <source>电话</source>
            <translation>Phone</translation>
        </message>
        <message>
            <source>文件</source>
            <translation>Files</translation>
        </message>
        <message>
            <source>语音通话</source>
            <translation>Voice call</translation>
        </message>
        <message>
            <source>视频通话</source>
            <translation>Video call</translation>
        </message>
        <message>
            <source>网络电话</source>
            <translation>Internet call</translation>
        </message>
        <message>
            <source>共享文件</source>
            <translation>Shared files</translation>
        </message>
        <message>
            <source>悄悄话模式：消息被对方阅读 30 秒后销毁</source>
            <translation>Whisper mode: messages are destroyed 30 seconds after they are read</translation>
        </message>
        <message>
            <source>退出悄悄话</source>
            <translation>Leave whisper mode</translation>
        </message>
        <message>
            <source>人</source>
            <translation> members</translation>
        </message>
        <message>
            <source>创建群聊</source>
            <translation>New group chat</translation>
        </message>
        <message>
            <source>群组设置</source>
            <translation>Group settings</translation>
        </message>
        <message>
            <source>已经加载了全部信息</source>
            <translation>All messages are loaded</translation>
        </message>
        <message>
            <source>无法浏览</source>
            <translation>Cannot be previewed</translation>
        </message>
        <message>
            <source>查看更多消息</source>
            <translation>More messages</translation>
        </message>
        <message>
            <source>暂无消息</source>
            <translation>No messages</translation>
        </message>
        <message>
            <source>读取公众账号信息时失败</source>
            <translation>Failed to read the public account</translation>
        </message>
        <message>
            <source>不能发送文件夹</source>
            <translation>Folders cannot be sent</translation>
        </message>
        <message>
            <source>不能发送空文件</source>
            <translation>Empty files cannot be sent</translation>
        </message>
        <message>
            <source>文件超过 1 GB，无法发送</source>
            <translation>Files over 1 GB cannot be sent</translation>
        </message>
        <message>
            <source>只能发送普通文件</source>
            <translation>Only ordinary files can be sent</translation>
        </message>
        <message>
            <source>无法读取文件</source>
            <translation>The file cannot be read</translation>
        </message>
        <message>
            <source>文件已不存在</source>
            <translation>The file no longer exists</translation>
        </message>
        <message>
            <source>文件在发送时被改动，未能发送</source>
            <translation>The file changed while it was being sent, so it was not sent</translation>
        </message>
        <message>
            <source>图片保存失败</source>
            <translation>The picture could not be saved</translation>
        </message>
        <message>
            <source>未知文件</source>
            <translation>Unknown file</translation>
        </message>
        <message>
            <source>诊断报告生成失败</source>
            <translation>The diagnostic report could not be made</translation>
        </message>
        <message>
            <source>复制失败</source>
            <translation>Copy failed</translation>
        </message>
        <message>
            <source>保存文件</source>
            <translation>Save File</translation>
        </message>
        <message>
            <source>保存完成！</source>
            <translation>Saved!</translation>
        </message>
        <message>
            <source>保存失败</source>
            <translation>Saving failed</translation>
        </message>
        <message>
            <source>保存中...</source>
            <translation>Saving...</translation>
        </message>
        <message>
            <source>下载失败</source>
            <translation>Download failed</translation>
        </message>
        <message>
            <source>转发</source>
            <translation>Forward</translation>
        </message>
        <message>
            <source>不能选择自己</source>
            <translation>You cannot pick yourself</translation>
        </message>
        <message>
            <source>已转发</source>
            <translation>Forwarded</translation>
        </message>
        <message>
            <source>收藏成功!</source>
            <translation>Added to collections!</translation>
        </message>
        <message>
            <source>重发</source>
            <translation>Resend</translation>
        </message>
        <message>
            <source>保存</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>复制</source>
            <translation>Copy</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>撤回</source>
            <translation>Recall</translation>
        </message>
        <message>
            <source>收藏</source>
            <translation>Collect</translation>
        </message>
        <message>
            <source>在Finder中显示</source>
            <translation>Show in File Manager</translation>
        </message>
        <message>
            <source>请先中断当前的通话</source>
            <translation>Please end the current call first</translation>
        </message>
        <message>
            <source>准备发起呼叫……</source>
            <translation>Preparing the call…</translation>
        </message>
        <message>
            <source>Setting Menu</source>
            <translation>Setting Menu</translation>
        </message>
        <message>
            <source>国内电话</source>
            <translation>Domestic call</translation>
        </message>
        <message>
            <source>国际电话</source>
            <translation>International call</translation>
        </message>
        <message>
            <source>用户均没有登记电话，无法发起呼叫</source>
            <translation>None of them has a telephone number on record; the call cannot be made</translation>
        </message>
    </context>
    <context>
        <name>MCChatCellActions</name>
        <message>
            <source>原文件已被删除或移动</source>
            <translation>The original file was deleted or moved</translation>
        </message>
        <message>
            <source>原文件已被删除或移动，无法重新发送</source>
            <translation>The original file was deleted or moved, so it cannot be sent again</translation>
        </message>
        <message>
            <source>重新发送</source>
            <translation>Send Again</translation>
        </message>
        <message>
            <source>原文件已被删除或移动，但发送失败时保留了一份副本。要重新发送吗？</source>
            <translation>The original file was deleted or moved, but a copy was kept when sending failed. Send it again?</translation>
        </message>
        <message>
            <source>重发</source>
            <translation>Resend</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>下载失败</source>
            <translation>Download failed</translation>
        </message>
        <message>
            <source>下载速度过慢，已停止，请稍后重试</source>
            <translation>The download was too slow and has been stopped. Try again later.</translation>
        </message>
        <message>
            <source>无法浏览</source>
            <translation>Cannot be previewed</translation>
        </message>
        <message>
            <source>无法打开的链接</source>
            <translation>Link cannot be opened</translation>
        </message>
        <message>
            <source>请在手机上参与投票</source>
            <translation>Please vote on your phone</translation>
        </message>
        <message>
            <source>该员工信息无效，无法发起会话</source>
            <translation>This employee is no longer valid; a chat cannot be started</translation>
        </message>
    </context>
    <context>
        <name>MCChatLinkOpener</name>
        <message>
            <source>文件不存在</source>
            <translation>The file does not exist</translation>
        </message>
        <message>
            <source>只能打开下载的文件</source>
            <translation>Only downloaded files can be opened</translation>
        </message>
        <message>
            <source>为了安全，不能打开程序或脚本文件</source>
            <translation>For your safety, programs and scripts cannot be opened</translation>
        </message>
        <message>
            <source>无关联程序可以打开这个文档</source>
            <translation>No application can open this document</translation>
        </message>
    </context>
    <context>
        <name>MCShortVideoUtil</name>
        <message>
            <source>无法播放</source>
            <translation>Cannot be played</translation>
        </message>
    </context>
    <context>
        <name>MCVideoPlayWindowController</name>
        <message>
            <source>视频无法播放</source>
            <translation>The video cannot be played</translation>
        </message>
    </context>
    <context>
        <name>MCChatTextView</name>
        <message>
            <source>全体成员</source>
            <translation>Everyone</translation>
        </message>
    </context>
    <context>
        <name>MCGroupListModel</name>
        <message>
            <location filename="../directory/MCGroupModels.cpp" line="72" />
            <source>没有群组</source>
            <translation>No groups</translation>
        </message>
        <message>
            <source>群组加载失败</source>
            <translation>Groups failed to load</translation>
        </message>
    </context>
    <context>
        <name>MCGroupMemberModel</name>
        <message>
            <location filename="../directory/MCGroupModels.cpp" line="164" />
            <source>没有找到相关的群成员</source>
            <translation>No matching members</translation>
        </message>
    </context>
    <context>
        <name>MCGroupSharedFileModel</name>
        <message>
            <location filename="../directory/MCGroupModels.cpp" line="271" />
            <source>暂无文件</source>
            <translation>No files yet</translation>
        </message>
    </context>
    <context>
        <name>MCGroupListVC</name>
        <message>
            <location filename="../directory/MCGroupHomeVC.cpp" line="52" />
            <source>获取群组详情……</source>
            <translation>Loading the group…</translation>
        </message>
    </context>
    <context>
        <name>MCGroupDetailVC</name>
        <message>
            <location filename="../directory/MCGroupHomeVC.cpp" line="76" />
            <source>发起会话</source>
            <translation>Start Chat</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupHomeVC.cpp" line="77" />
            <source>群设置</source>
            <translation>Group Settings</translation>
        </message>
    </context>
    <context>
        <name>MCGroupSettingVC</name>
        <message>
            <source>只有群主或管理员可以操作</source>
            <translation>Only the group owner or an administrator can do this</translation>
        </message>
        <message>
            <source>只有群主可以解散群组</source>
            <translation>Only the group owner can dismiss the group</translation>
        </message>
        <message>
            <source>查看个人信息</source>
            <translation>View Profile</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="147" />
            <source>群设置</source>
            <translation>Group Settings</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="153" />
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="163" />
            <source>编辑</source>
            <translation>Edit</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="166" />
            <source>确认</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="177" />
            <source>群名称：</source>
            <translation>Name:</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="183" />
            <source>更多</source>
            <translation>More</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="189" />
            <source>群公告</source>
            <translation>Announcements</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="205" />
            <source>置顶聊天</source>
            <translation>Pin Chat</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="208" />
            <source>消息免打扰</source>
            <translation>Do Not Disturb</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="213" />
            <source>搜索</source>
            <translation>Search</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="214" />
            <source>添加新成员</source>
            <translation>Add Members</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="221" />
            <source>搜索群成员</source>
            <translation>Search members</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="305" />
            <source>解散群组</source>
            <translation>Dismiss Group</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="305" />
            <source>退出群聊</source>
            <translation>Leave Group</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="321" />
            <source>管理员：</source>
            <translation>Administrators: </translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="328" />
            <source>群成员：%1人</source>
            <translation>Members: %1</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="361" />
            <source>暂无群公告</source>
            <translation>No announcement yet</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="425" />
            <source>添加联系人至</source>
            <translation>Add Contact To</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="437" />
            <source>没有分组</source>
            <translation>No groups</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="443" />
            <source>发送即时消息</source>
            <translation>Send Message</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="446" />
            <source>取消管理员</source>
            <translation>Remove Administrator</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="454" />
            <source>设为管理员</source>
            <translation>Make Administrator</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="456" />
            <source>移除联系人</source>
            <translation>Remove from Group</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="464" />
            <source>正在保存管理员设置</source>
            <translation>Saving the administrators…</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="474" />
            <source>设置成功!</source>
            <translation>Saved!</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="488" />
            <source>至少保留三位群成员</source>
            <translation>A group keeps at least three members</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="491" />
            <source>正在删除……</source>
            <translation>Removing…</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="521" />
            <source>正在添加联系人……</source>
            <translation>Adding the contact…</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="532" />
            <source>添加成功!</source>
            <translation>Added!</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="555" />
            <source>群名称不能为空</source>
            <translation>The group name cannot be empty</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="558" />
            <source>请稍候</source>
            <translation>Please wait</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="584" />
            <source>不能选择自己</source>
            <translation>You cannot pick yourself</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="601" />
            <source>所选的联系人已经在群里了</source>
            <translation>The people picked are already in the group</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="604" />
            <source>正在添加成员……</source>
            <translation>Adding members…</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="632" />
            <source>设置失败</source>
            <translation>The setting was not applied</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="656" />
            <source>消息</source>
            <translation>Message</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="657" />
            <source>确定要解散该群组吗？</source>
            <translation>Dismiss this group?</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="657" />
            <source>确定要退出该群聊吗？</source>
            <translation>Leave this group?</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="658" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="659" />
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="671" />
            <source>正在处理……</source>
            <translation>Processing…</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="679" />
            <source>操作成功</source>
            <translation>Done</translation>
        </message>
    </context>
    <context>
        <name>MCGroupAdminSettingVC</name>
        <message>
            <source>只有群主或管理员可以操作</source>
            <translation>Only the group owner or an administrator can do this</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="725" />
            <source>确认</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="726" />
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="732" />
            <source>设置管理员</source>
            <translation>Administrators</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="736" />
            <source>点击成员选择管理员（1至5人）</source>
            <translation>Click members to choose 1 to 5 administrators</translation>
        </message>
        <message>
            <source>群主始终是管理员</source>
            <translation>The group owner is always an administrator</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="808" />
            <source>最少保留一位管理员</source>
            <translation>Keep at least one administrator</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="814" />
            <source>最多选择5位管理员</source>
            <translation>At most 5 administrators</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSettingVC.cpp" line="824" />
            <source>正在保存管理员设置</source>
            <translation>Saving the administrators…</translation>
        </message>
    </context>
    <context>
        <name>MCGroupSharedFileVC</name>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="111" />
            <source>群共享文件</source>
            <translation>Shared Files</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="116" />
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="127" />
            <source>全部</source>
            <translation>All</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="127" />
            <source>文档</source>
            <translation>Docs</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="127" />
            <source>图片</source>
            <translation>Images</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="127" />
            <source>其他</source>
            <translation>Other</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="169" />
            <source>下载</source>
            <translation>Download</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="257" />
            <source>无关联程序可以打开这个文档</source>
            <translation>No application can open this document</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="300" />
            <source>下载完成!</source>
            <translation> downloaded!</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="305" />
            <source>保存文件</source>
            <translation>Save File</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="339" />
            <source>保存失败</source>
            <translation>Could not save the file</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="347" />
            <source>下载失败</source>
            <translation>Download failed</translation>
        </message>
        <message>
            <location filename="../directory/MCGroupSharedFileVC.cpp" line="365" />
            <source>保存中...</source>
            <translation>Saving...</translation>
        </message>
        <message>
            <source>无法预览这个图片</source>
            <translation>This picture cannot be previewed</translation>
        </message>
    </context>
    <context>
        <name>MCGAAnnouncementModel</name>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="67" />
            <source>发表于</source>
            <translation>posted on</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="176" />
            <source>正在加载</source>
            <translation>Loading</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="176" />
            <source>没有群公告</source>
            <translation>No announcements</translation>
        </message>
    </context>
    <context>
        <name>MCGAAnnouncementDelegate</name>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="217" />
            <source>收起</source>
            <translation>Collapse</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="217" />
            <source>查看详情</source>
            <translation>Details</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="232" />
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="234" />
            <source>编辑</source>
            <translation>Edit</translation>
        </message>
    </context>
    <context>
        <name>MCGAAnnoucementListVC</name>
        <message>
            <source>只有群主或管理员可以管理群公告</source>
            <translation>Only the group owner or an administrator can manage announcements</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="367" />
            <source>发布新公告</source>
            <translation>New Announcement</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="373" />
            <source>群公告</source>
            <translation>Announcements</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="377" />
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="478" />
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="479" />
            <source>确定要删除本条群公告?</source>
            <translation>Delete this announcement?</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="480" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="481" />
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="493" />
            <source>正在删除</source>
            <translation>Deleting</translation>
        </message>
    </context>
    <context>
        <name>MCGAUploadImageItem</name>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="530" />
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>点击查看大图</source>
            <translation>Click to view the picture</translation>
        </message>
    </context>
    <context>
        <name>MCGAAnnoucementEditVC</name>
        <message>
            <source>无关联程序可以打开这个文档</source>
            <translation>No application can open this document</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="544" />
            <source>发布群公告</source>
            <translation>New Announcement</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="550" />
            <source>添加图片</source>
            <translation>Add Pictures</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="551" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="552" />
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="561" />
            <source>主题（5-15字）</source>
            <translation>Title (5 to 15 characters)</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="562" />
            <source>正文（15-500字）</source>
            <translation>Text (15 to 500 characters)</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="580" />
            <source>最多9张</source>
            <translation>up to 9</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="599" />
            <source>编辑群公告</source>
            <translation>Edit Announcement</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="645" />
            <source>图片 (*.png *.jpg *.jpeg)</source>
            <translation>Pictures (*.png *.jpg *.jpeg)</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="658" />
            <source>上传的图片不能超过9张</source>
            <translation>No more than 9 pictures</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="695" />
            <source>主题必须在5-15字之间</source>
            <translation>The title must be 5 to 15 characters</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="700" />
            <source>正文必须在15-500字之间</source>
            <translation>The text must be 15 to 500 characters</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="704" />
            <source>正在保存</source>
            <translation>Saving</translation>
        </message>
        <message>
            <location filename="../directory/MCGAAnnouncement.cpp" line="712" />
            <source>图片上传失败</source>
            <translation>A picture could not be uploaded</translation>
        </message>
        <message>
            <source>不是图片，未添加：%1</source>
            <translation>Not a picture, not added: %1</translation>
        </message>
    </context>
    <context>
        <name>MCEntContactHomeVC</name>
        <message>
            <location filename="../directory/MCEntContactHomeVC.cpp" line="525" />
            <source>下载群组详情</source>
            <translation>Loading the group…</translation>
        </message>
    </context>
    <context>
        <name>MCHomeVC</name>
        <message>
            <source>群组</source>
            <translation>Groups</translation>
        </message>
        <message>
            <source>通讯录</source>
            <translation>Contacts</translation>
        </message>
        <message>
            <source>消息</source>
            <translation>Messages</translation>
        </message>
        <message>
            <source>应用</source>
            <translation>Apps</translation>
        </message>
        <message>
            <source>我的收藏</source>
            <translation>My Favorites</translation>
        </message>
        <message>
            <source>会议</source>
            <translation>Meetings</translation>
        </message>
    </context>
    <context>
        <name>MCHomeSideBarVC</name>
        <message>
            <source>消息服务器的证书未通过验证，连接已被拒绝</source>
            <translation>The message server's certificate failed verification; the connection was refused</translation>
        </message>
        <message>
            <source>消息尚未保存</source>
            <translation>Messages Not Yet Stored</translation>
        </message>
        <message>
            <source>消息尚未发送</source>
            <translation>Messages Not Yet Sent</translation>
        </message>
        <message>
            <source>还有消息正在发送。现在退出登录，尚未发出的消息将不再发送，已发到服务器的仍可能送达；这些消息都不会保留在本机。确定要退出登录吗？</source>
            <translation>Some messages are still being sent. If you log out now, those not yet sent out will not be sent, and those already handed to the server may still arrive; none of them are kept on this computer. Log out anyway?</translation>
        </message>
        <message>
            <source>磁盘空间不足，收到的消息还在等待保存。现在退出，这些消息不会保存到本机，服务器也不会再次推送；之后打开相应的聊天，点击输入框右上方的“历史消息”即可找到它们。释放磁盘空间后，消息会自动保存。确定要退出吗？</source>
            <translation>The disk is full and messages that arrived are still waiting to be stored. If you quit now, they will not be stored on this computer and the server will not send them again; to find them later, open the chat and click History at the top right of the input box. Once disk space is freed they are stored by themselves. Quit anyway?</translation>
        </message>
        <message>
            <source>磁盘空间不足，收到的消息还在等待保存。现在退出登录，这些消息不会保存到本机，服务器也不会再次推送；之后打开相应的聊天，点击输入框右上方的“历史消息”即可找到它们。释放磁盘空间后，消息会自动保存。确定要退出登录吗？</source>
            <translation>The disk is full and messages that arrived are still waiting to be stored. If you log out now, they will not be stored on this computer and the server will not send them again; to find them later, open the chat and click History at the top right of the input box. Once disk space is freed they are stored by themselves. Log out anyway?</translation>
        </message>
        <message>
            <source>退出</source>
            <translation>Quit</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>消息</source>
            <translation>Messages</translation>
        </message>
        <message>
            <source>通讯录</source>
            <translation>Contacts</translation>
        </message>
        <message>
            <source>会议</source>
            <translation>Meetings</translation>
        </message>
        <message>
            <source>应用</source>
            <translation>Apps</translation>
        </message>
        <message>
            <source>无线投屏</source>
            <translation>Screen Mirroring</translation>
        </message>
        <message>
            <source>设置</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>我的收藏</source>
            <translation>My Favorites</translation>
        </message>
        <message>
            <source>修改密码</source>
            <translation>Change Password</translation>
        </message>
        <message>
            <source>设置热键</source>
            <translation>Hot Keys</translation>
        </message>
        <message>
            <source>意见反馈</source>
            <translation>Feedback</translation>
        </message>
        <message>
            <source>关于Corvanel</source>
            <translation>About Corvanel</translation>
        </message>
        <message>
            <source>Corvanel官网</source>
            <translation>Corvanel Website</translation>
        </message>
        <message>
            <source>退出登录</source>
            <translation>Log Out</translation>
        </message>
        <message>
            <source>退出Corvanel</source>
            <translation>Quit Corvanel</translation>
        </message>
    </context>
    <context>
        <name>CLNAirplayHomeVC</name>
        <message>
            <source>无线投屏</source>
            <translation>Screen Mirroring</translation>
        </message>
        <message>
            <source>1. 将电脑与会议室的无线显示设备连接到同一网络。
2. 打开系统设置中的“显示器”，选择无线显示设备。
3. 选择“镜像”即可将屏幕内容投到大屏上。</source>
            <translation>1. Connect the computer and the meeting room's wireless display to the same network.
2. Open "Displays" in the system settings and choose the wireless display.
3. Choose "Mirror" to show your screen on the big screen.</translation>
        </message>
        <message>
            <source>查看帮助</source>
            <translation>Help</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
    </context>
    <context>
        <name>MCShortcutRecorder</name>
        <message>
            <source>清除快捷键</source>
            <translation>Clear shortcut</translation>
        </message>
        <message>
            <source>快捷键需包含Alt键</source>
            <translation>Must include Alt</translation>
        </message>
        <message>
            <source>请按下快捷键</source>
            <translation>Press the shortcut</translation>
        </message>
        <message>
            <source>点击录制快捷键</source>
            <translation>Click to record a shortcut</translation>
        </message>
    </context>
    <context>
        <name>MCKeySettingVC</name>
        <message>
            <source>设置热键</source>
            <translation>Hot Keys</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>截屏</source>
            <translation>Screen capture</translation>
        </message>
        <message>
            <source>打开未读消息</source>
            <translation>Open unread messages</translation>
        </message>
        <message>
            <source>点击输入框后按下新的组合键（需包含Alt键），按退格键清除。关闭窗口后生效。</source>
            <translation>Click a field and press the new combination (it must include Alt); Backspace clears it. Changes take effect when this window closes.</translation>
        </message>
        <message>
            <source>该快捷键已被其他程序占用，仅在本程序窗口内有效</source>
            <translation>Another program holds this shortcut; it works only inside Corvanel</translation>
        </message>
        <message>
            <source>当前桌面不支持全局热键，仅在本程序窗口内有效</source>
            <translation>This desktop has no global hot keys; the shortcut works only inside Corvanel</translation>
        </message>
        <message>
            <source>快捷键重复</source>
            <translation>Duplicate shortcut</translation>
        </message>
    </context>
    <context>
        <name>CLNDeepLink</name>
        <message>
            <source>加入会议</source>
            <translation>Join Meeting</translation>
        </message>
        <message>
            <source>加入</source>
            <translation>Join</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>是否加入视频会议？加入后将打开麦克风和摄像头。</source>
            <translation>Join the video meeting? Your microphone and camera will be turned on.</translation>
        </message>
        <message>
            <source>是否加入%1的视频会议？加入后将打开麦克风和摄像头。</source>
            <translation>Join %1's video meeting? Your microphone and camera will be turned on.</translation>
        </message>
        <message>
            <source>是否加入语音会议？加入后将打开麦克风。</source>
            <translation>Join the voice meeting? Your microphone will be turned on.</translation>
        </message>
        <message>
            <source>是否加入%1的语音会议？加入后将打开麦克风。</source>
            <translation>Join %1's voice meeting? Your microphone will be turned on.</translation>
        </message>
        <message>
            <source>您尚未登录，将以访客身份加入。</source>
            <translation>You are not logged in; you will join as a guest.</translation>
        </message>
        <message>
            <source>无法加入会议</source>
            <translation>Could not join the meeting</translation>
        </message>
        <message>
            <source>正在加入会议</source>
            <translation>Joining the meeting…</translation>
        </message>
        <message>
            <source>加载服务器配置错误，请重试</source>
            <translation>Could not load the server configuration. Please try again.</translation>
        </message>
        <message>
            <source>会议链接无效</source>
            <translation>This meeting link is not valid</translation>
        </message>
    </context>
    <context>
        <name>MCMeetingDetailVC</name>
        <message>
            <source>一键呼叫全部参会人</source>
            <translation>Call All Attendees</translation>
        </message>
        <message>
            <source>不参加</source>
            <translation>Decline</translation>
        </message>
        <message>
            <source>不同意</source>
            <translation>Reject</translation>
        </message>
        <message>
            <source>企业内参会人: </source>
            <translation>Colleagues: </translation>
        </message>
        <message>
            <source>企业外参会人: </source>
            <translation>Outside attendees: </translation>
        </message>
        <message>
            <source>会议主持: </source>
            <translation>Host: </translation>
        </message>
        <message>
            <source>会议主题: </source>
            <translation>Subject: </translation>
        </message>
        <message>
            <source>会议回执: </source>
            <translation>Replies: </translation>
        </message>
        <message>
            <source>会议地点: </source>
            <translation>Location: </translation>
        </message>
        <message>
            <source>会议审批结果: </source>
            <translation>Approval: </translation>
        </message>
        <message>
            <source>会议详情</source>
            <translation>Meeting Details</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>准备发起呼叫……</source>
            <translation>Preparing the call…</translation>
        </message>
        <message>
            <source>参加</source>
            <translation>Attend</translation>
        </message>
        <message>
            <source>同意</source>
            <translation>Approve</translation>
        </message>
        <message>
            <source>同意参加</source>
            <translation>Attending</translation>
        </message>
        <message>
            <source>回执中</source>
            <translation>Sending reply</translation>
        </message>
        <message>
            <source>回执失败</source>
            <translation>Reply failed</translation>
        </message>
        <message>
            <source>备注（选填）</source>
            <translation>Remark (optional)</translation>
        </message>
        <message>
            <source>审核失败</source>
            <translation>Approval failed</translation>
        </message>
        <message>
            <source>尚未回执</source>
            <translation>No reply yet</translation>
        </message>
        <message>
            <source>开始时间: </source>
            <translation>Start: </translation>
        </message>
        <message>
            <source>拒绝参加</source>
            <translation>Declined</translation>
        </message>
        <message>
            <source>提交数据</source>
            <translation>Submitting</translation>
        </message>
        <message>
            <source>无</source>
            <translation>None</translation>
        </message>
        <message>
            <source>结束时间: </source>
            <translation>End: </translation>
        </message>
    </context>
    <context>
        <name>MCMeetingListVC</name>
        <message>
            <source>主持人</source>
            <translation>Host</translation>
        </message>
        <message>
            <source>修改</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>加载会议信息……</source>
            <translation>Loading meetings…</translation>
        </message>
        <message>
            <source>历史会议</source>
            <translation>Past Meetings</translation>
        </message>
        <message>
            <source>取消会议</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>地点</source>
            <translation>Location</translation>
        </message>
        <message>
            <source>当前会议</source>
            <translation>Current Meetings</translation>
        </message>
        <message>
            <source>操作确认</source>
            <translation>Please Confirm</translation>
        </message>
        <message>
            <source>是否取消该会议？</source>
            <translation>Cancel this meeting?</translation>
        </message>
        <message>
            <source>暂无会议</source>
            <translation>No meetings</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>详情</source>
            <translation>Details</translation>
        </message>
        <message>
            <source>返回</source>
            <translation>Back</translation>
        </message>
        <message>
            <source>预订会议</source>
            <translation>Book</translation>
        </message>
    </context>
    <context>
        <name>MCMeetingTypeSelectVC</name>
        <message>
            <source>当前会议</source>
            <translation>Current Meetings</translation>
        </message>
        <message>
            <source>历史会议</source>
            <translation>Past Meetings</translation>
        </message>
    </context>
    <context>
        <name>MCCreateMeetingWC</name>
        <message>
            <source>预订会议</source>
            <translation>Book a Meeting</translation>
        </message>
    </context>
    <context>
        <name>MCMeetingSelectWC</name>
        <message>
            <source>下一步</source>
            <translation>Next</translation>
        </message>
        <message>
            <source>修改会议室</source>
            <translation>Change Rooms</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>只能选择一个在线会议室</source>
            <translation>Only one online meeting room can be chosen</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>请选择会议室</source>
            <translation>Please choose a room</translation>
        </message>
        <message>
            <source>选择会议室</source>
            <translation>Choose Rooms</translation>
        </message>
    </context>
    <context>
        <name>MCDialogListVC</name>
        <message>
            <source>设置失败</source>
            <translation>The setting was not applied</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="62" />
            <source>搜索</source>
            <translation>Search</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="66" />
            <source>发起聊天</source>
            <translation>Start a chat</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="85" />
            <source>暂无会话</source>
            <translation>No conversations yet</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="402" />
            <source>取消置顶</source>
            <translation>Unpin</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="404" />
            <source>会话置顶</source>
            <translation>Pin to Top</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="407" />
            <source>查看信息</source>
            <translation>View Profile</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="411" />
            <source>允许消息通知</source>
            <translation>Allow Notifications</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="413" />
            <source>消息免打扰</source>
            <translation>Mute Notifications</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="415" />
            <source>从会话列表移除</source>
            <translation>Remove from List</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="416" />
            <source>清空聊天记录</source>
            <translation>Clear Chat History</translation>
        </message>
        <message>
            <location filename="../chat/MCDialogListVC.cpp" line="533" />
            <source>不能选择自己</source>
            <translation>You cannot pick yourself</translation>
        </message>
    </context>
    <context>
        <name>MCMsgMainSearchVC</name>
        <message>
            <location filename="../chat/MCMsgMainSearchVC.cpp" line="449" />
            <source>聊天记录</source>
            <translation>Chat History</translation>
        </message>
        <message>
            <location filename="../chat/MCMsgMainSearchVC.cpp" line="451" />
            <source>通讯录</source>
            <translation>Contacts</translation>
        </message>
        <message>
            <location filename="../chat/MCMsgMainSearchVC.cpp" line="453" />
            <source>应用消息</source>
            <translation>App Messages</translation>
        </message>
        <message>
            <location filename="../chat/MCMsgMainSearchVC.cpp" line="501" />
            <source>无搜索结果</source>
            <translation>No results</translation>
        </message>
        <message>
            <location filename="../chat/MCMsgMainSearchVC.cpp" line="65" />
            <source>人</source>
            <translation> members</translation>
        </message>
        <message>
            <location filename="../chat/MCMsgMainSearchVC.cpp" line="167" />
            <source>显示全部</source>
            <translation>Show All</translation>
        </message>
        <message>
            <location filename="../chat/MCMsgMainSearchVC.cpp" line="166" />
            <source>收起</source>
            <translation>Show Less</translation>
        </message>
    </context>
    <context>
        <name>MCGroupMsgUnreadListVC</name>
        <message>
            <location filename="../chat/MCGroupMsgUnreadListVC.cpp" line="135" />
            <source>加载中...</source>
            <translation>Loading...</translation>
        </message>
        <message>
            <location filename="../chat/MCGroupMsgUnreadListVC.cpp" line="221" />
            <source>已读</source>
            <translation>Read</translation>
        </message>
        <message>
            <location filename="../chat/MCGroupMsgUnreadListVC.cpp" line="222" />
            <source>未读</source>
            <translation>Unread</translation>
        </message>
    </context>
    <context>
        <name>AIMTimeUtil</name>
        <message>
            <source>次日%1</source>
            <translation>%1 (next day)</translation>
        </message>
        <message>
            <source>%1(+%2天)</source>
            <translation>%1 (+%2 days)</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMTimeUtil.cpp" />
            <source>分钟</source>
            <translation>min</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMTimeUtil.cpp" />
            <source>小时</source>
            <translation>h</translation>
        </message>
    </context>
    <context>
        <name>AIMNavigationBar</name>
        <message>
            <location filename="../booking-screens/AIMNavigation.cpp" />
            <source>返回</source>
            <translation>Back</translation>
        </message>
    </context>
    <context>
        <name>AIMNoDataCell</name>
        <message>
            <location filename="../booking-screens/AIMNavigation.cpp" />
            <source>正在加载数据</source>
            <translation>Loading…</translation>
        </message>
    </context>
    <context>
        <name>AIMPages</name>
        <message>
            <location filename="../booking-screens/AIMNavigation.cpp" />
            <source>预订会议</source>
            <translation>Book a Meeting</translation>
        </message>
    </context>
    <context>
        <name>AIMSidebarTVC</name>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>预订会议</source>
            <translation>Book a Meeting</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>可预订一场新会议</source>
            <translation>Book a new meeting</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>会议列表</source>
            <translation>Meetings</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>正在进行的会议列表</source>
            <translation>Upcoming and ongoing</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>历史会议</source>
            <translation>Past Meetings</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>预订结束的会议</source>
            <translation>Ended bookings</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>会议消息</source>
            <translation>Messages</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>新会议签到、延时等消息提醒</source>
            <translation>Invites and reminders</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>会议模版</source>
            <translation>Templates</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>管理你的会议模版</source>
            <translation>Manage templates</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>待审核</source>
            <translation>Approvals</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSidebarTVC.cpp" />
            <source>管理员审核预订会议室</source>
            <translation>Review bookings</translation>
        </message>
    </context>
    <context>
        <name>AIMSimpleRoomDelegate</name>
        <message>
            <location filename="../booking-screens/AIMCreateSimpleVC.cpp" />
            <source>详情</source>
            <translation>Details</translation>
        </message>
    </context>
    <context>
        <name>AIMHeaderDayView</name>
        <message>
            <location filename="../booking-screens/AIMCreateSimpleVC.cpp" />
            <source>今天</source>
            <translation>Today</translation>
        </message>
    </context>
    <context>
        <name>AIMCreateHeaderView</name>
        <message>
            <location filename="../booking-screens/AIMCreateSimpleVC.cpp" />
            <source>选择区域</source>
            <translation>Zones</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMCreateSimpleVC.cpp" />
            <source>选择日期</source>
            <translation>Date</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMCreateSimpleVC.cpp" />
            <source>请选择区域楼层</source>
            <translation>Choose zones and floors</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMCreateSimpleVC.cpp" />
            <source>、</source>
            <translation>, </translation>
        </message>
    </context>
    <context>
        <name>AIMCreateSimpleVC</name>
        <message>
            <location filename="../booking-screens/AIMCreateSimpleVC.cpp" />
            <source>预订会议</source>
            <translation>Book a Meeting</translation>
        </message>
    </context>
    <context>
        <name>AIMSelectZoneVC</name>
        <message>
            <location filename="../booking-screens/AIMSelectZoneWC.cpp" />
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSelectZoneWC.cpp" />
            <source>下一步</source>
            <translation>Next</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSelectZoneWC.cpp" />
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSelectZoneWC.cpp" />
            <source>选择会议室</source>
            <translation>Choose Rooms</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSelectZoneWC.cpp" />
            <source>选择区域</source>
            <translation>Choose Zones</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSelectZoneWC.cpp" />
            <source>无有效区域</source>
            <translation>No zones available</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSelectZoneWC.cpp" />
            <source>请至少选择一个区域</source>
            <translation>Choose at least one zone</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMSelectZoneWC.cpp" />
            <source>只能选择一个在线会议室</source>
            <translation>Only one online room can be chosen</translation>
        </message>
    </context>
    <context>
        <name>AIMRoomDetailVC</name>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>加载会议室详情</source>
            <translation>Loading the room…</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>会议室详情</source>
            <translation>Room Details</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>管理员</source>
            <translation>Administrator</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>需要审批</source>
            <translation>Needs approval</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>是</source>
            <translation>Yes</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>否</source>
            <translation>No</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>会议服务</source>
            <translation>Meeting service</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>有</source>
            <translation>Offered</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>无</source>
            <translation>None</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>报修</source>
            <translation>Report</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>已报修</source>
            <translation>Reported</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>请稍侯</source>
            <translation>Please wait…</translation>
        </message>
        <message>
            <location filename="../booking-screens/AIMRoomDetailVC.cpp" />
            <source>设备故障上报成功</source>
            <translation>The fault was reported</translation>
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
            <source>诊断报告生成失败：文件夹 %1 不能使用（%2）</source>
            <translation>The diagnostic report could not be made: the folder %1 cannot be used (%2)</translation>
        </message>
        <message>
            <source>诊断报告生成失败：无法写入 %1（%2）</source>
            <translation>The diagnostic report could not be made: %1 could not be written (%2)</translation>
        </message>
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
    <context>
        <name>MCVoteBiz</name>
        <message>
            <source>无法获取投票地址</source>
            <translation>The vote page's address could not be formed</translation>
        </message>
    </context>
    <context>
        <name>SSCropView</name>
        <message>
            <source>缺少相关组件，无法截图（代码:1）</source>
            <translation>A required component is missing, so the screenshot cannot be taken (code: 1).</translation>
        </message>
    </context>
    <context>
        <name>SSMarkupEditor</name>
        <message>
            <source>画笔</source>
            <translation>Pen</translation>
        </message>
        <message>
            <source>矩形</source>
            <translation>Rectangle</translation>
        </message>
        <message>
            <source>箭头</source>
            <translation>Arrow</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>MCHistoryMessagesVC</name>
        <message>
            <source>暂无消息</source>
            <translation>No messages</translation>
        </message>
        <message>
            <source>不支持的消息，请在手机上查看</source>
            <translation>Unsupported message, please view it on your phone</translation>
        </message>
        <message>
            <source>无法打开的链接</source>
            <translation>Link that cannot be opened</translation>
        </message>
        <message>
            <source>聊天记录</source>
            <translation>Chat history</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>第一页</source>
            <translation>First page</translation>
        </message>
        <message>
            <source>上一页</source>
            <translation>Previous page</translation>
        </message>
        <message>
            <source>下一页</source>
            <translation>Next page</translation>
        </message>
        <message>
            <source>最后一页</source>
            <translation>Last page</translation>
        </message>
        <message>
            <source>日期</source>
            <translation>Date</translation>
        </message>
        <message>
            <source>按日期查找</source>
            <translation>Find by date</translation>
        </message>
        <message>
            <source>加载历史消息</source>
            <translation>Loading history</translation>
        </message>
        <message>
            <source>搜索该日期的会话消息</source>
            <translation>Searching the messages of that day</translation>
        </message>
        <message>
            <source>分页查询历史记录失败</source>
            <translation>Could not load the history page</translation>
        </message>
        <message>
            <source>没有更多消息了</source>
            <translation>No more messages</translation>
        </message>
        <message>
            <source>查询历史记录失败</source>
            <translation>Could not search the history</translation>
        </message>
        <message>
            <source>该日期没有聊天内容</source>
            <translation>No messages on that day</translation>
        </message>
        <message>
            <source>下载中</source>
            <translation>Downloading</translation>
        </message>
        <message>
            <source>下载失败</source>
            <translation>Download failed</translation>
        </message>
    </context>
    <context>
        <name>MCCollectionDetailOutterVC</name>
        <message>
            <source>下载中</source>
            <translation>Downloading</translation>
        </message>
        <message>
            <source>播放</source>
            <translation>Play</translation>
        </message>
        <message>
            <source>下载</source>
            <translation>Download</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>转发</source>
            <translation>Forward</translation>
        </message>
        <message>
            <source>删除收藏</source>
            <translation>Delete collection</translation>
        </message>
        <message>
            <source>确定删除此条收藏?</source>
            <translation>Delete this collection?</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>正在删除</source>
            <translation>Deleting</translation>
        </message>
        <message>
            <source>哎呀呀,网络通讯失败了,请稍候再试</source>
            <translation>Network error, please try again later</translation>
        </message>
        <message>
            <source>不能选择自己</source>
            <translation>You cannot pick yourself</translation>
        </message>
        <message>
            <source>已转发</source>
            <translation>Forwarded</translation>
        </message>
        <message>
            <source>下载失败</source>
            <translation>Download failed</translation>
        </message>
    </context>
    <context>
        <name>MCCollectionListVC</name>
        <message>
            <source>暂无收藏</source>
            <translation>No collections</translation>
        </message>
        <message>
            <source>加载中…</source>
            <translation>Loading…</translation>
        </message>
        <message>
            <source>搜索</source>
            <translation>Search</translation>
        </message>
        <message>
            <source>哎呀呀,网络通讯失败了,请稍候再试</source>
            <translation>Network error, please try again later</translation>
        </message>
    </context>
    <context>
        <name>AIMAttachmentCell</name>
        <message>
            <source>上传中</source>
            <translation>Uploading</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>上传失败</source>
            <translation>Upload failed</translation>
        </message>
    </context>
    <context>
        <name>AIMCreateOrEditVC</name>
        <message>
            <source>开始时间已过，请重新选择时间</source>
            <translation>The start time has passed. Please choose another time</translation>
        </message>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>预订会议</source>
            <translation>Book a Meeting</translation>
        </message>
        <message>
            <source>会议主题</source>
            <translation>Subject</translation>
        </message>
        <message>
            <source>请输入会议主题</source>
            <translation>Please enter a subject</translation>
        </message>
        <message>
            <source>模版</source>
            <translation>Template</translation>
        </message>
        <message>
            <source>会议室</source>
            <translation>Rooms</translation>
        </message>
        <message>
            <source>选择</source>
            <translation>Choose</translation>
        </message>
        <message>
            <source>主持人</source>
            <translation>Host</translation>
        </message>
        <message>
            <source>外部参会人</source>
            <translation>Outside attendees</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>参会人</source>
            <translation>Attendees</translation>
        </message>
        <message>
            <source>提醒方式</source>
            <translation>Reminders</translation>
        </message>
        <message>
            <source>备注</source>
            <translation>Remark</translation>
        </message>
        <message>
            <source>请输入备注</source>
            <translation>Enter a remark</translation>
        </message>
        <message>
            <source>添加附件</source>
            <translation>Add Attachments</translation>
        </message>
        <message>
            <source>保存修改</source>
            <translation>Save Changes</translation>
        </message>
        <message>
            <source>立即预订</source>
            <translation>Book Now</translation>
        </message>
        <message numerus="yes">
            <source>%n人</source>
            <translation>
                <numerusform>%n person</numerusform>
                <numerusform>%n people</numerusform>
            </translation>
        </message>
        <message>
            <source>请选择</source>
            <translation>Please choose</translation>
        </message>
        <message>
            <source>时间</source>
            <translation>Time</translation>
        </message>
        <message>
            <source>不能选择主持人</source>
            <translation>The host cannot be an attendee</translation>
        </message>
        <message>
            <source>不能上传文件夹</source>
            <translation>Folders cannot be uploaded</translation>
        </message>
        <message>
            <source>不能发送空文件</source>
            <translation>Empty files cannot be sent</translation>
        </message>
        <message>
            <source>每个附件的大小不能超过20M</source>
            <translation>Each attachment must be 20 MB or smaller</translation>
        </message>
        <message>
            <source>上传附件</source>
            <translation>Upload Attachments</translation>
        </message>
        <message>
            <source>上传的附件不能超过10个</source>
            <translation>At most 10 attachments can be uploaded</translation>
        </message>
        <message>
            <source>请选择时间</source>
            <translation>Please choose a time</translation>
        </message>
        <message>
            <source>会议主题不能包含表情字符</source>
            <translation>The subject cannot contain emoji</translation>
        </message>
        <message>
            <source>主持人%1不能同时是参会人</source>
            <translation>The host %1 cannot also be an attendee</translation>
        </message>
        <message>
            <source>会议备注不能包含表情字符</source>
            <translation>The remark cannot contain emoji</translation>
        </message>
        <message>
            <source>正在预订会议</source>
            <translation>Booking the meeting</translation>
        </message>
        <message>
            <source>附件上传失败</source>
            <translation>Attachment upload failed</translation>
        </message>
    </context>
    <context>
        <name>AIMOutsideMemberModel</name>
        <message>
            <source>尚无外部联系人</source>
            <translation>No outside contacts yet</translation>
        </message>
    </context>
    <context>
        <name>AIMOutsideMemberDelegate</name>
        <message>
            <source>编辑</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
    </context>
    <context>
        <name>MCMeetingSelectOutsideMemberVC</name>
        <message>
            <source>外部参会人</source>
            <translation>Outside Attendees</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>姓名</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>电话</source>
            <translation>Phone</translation>
        </message>
        <message>
            <source>邮箱</source>
            <translation>Email</translation>
        </message>
        <message>
            <source>重置</source>
            <translation>Reset</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>请输入姓名</source>
            <translation>Please enter a name</translation>
        </message>
        <message>
            <source>姓名不能超过20位</source>
            <translation>The name can have at most 20 characters</translation>
        </message>
        <message>
            <source>电话和邮箱至少填写一项</source>
            <translation>Enter a phone number or an email address</translation>
        </message>
        <message>
            <source>电话不能超过20位</source>
            <translation>The phone number can have at most 20 characters</translation>
        </message>
        <message>
            <source>电话格式不正确</source>
            <translation>The phone number is not valid</translation>
        </message>
        <message>
            <source>邮箱不能超过40位</source>
            <translation>The email address can have at most 40 characters</translation>
        </message>
        <message>
            <source>邮箱格式不正确</source>
            <translation>The email address is not valid</translation>
        </message>
        <message>
            <source>获取外部联系人列表</source>
            <translation>Loading outside contacts</translation>
        </message>
        <message>
            <source>保存</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>正在保存</source>
            <translation>Saving</translation>
        </message>
        <message>
            <source>添加外部联系人</source>
            <translation>Adding the outside contact</translation>
        </message>
        <message>
            <source>正在删除</source>
            <translation>Deleting</translation>
        </message>
    </context>
    <context>
        <name>AIMTemplateListModel</name>
        <message>
            <source>尚无会议模版</source>
            <translation>No meeting templates yet</translation>
        </message>
    </context>
    <context>
        <name>AIMTemplateSelectListTVC</name>
        <message>
            <source>%1%2人</source>
            <translation>%1 %2 people</translation>
        </message>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>等</source>
            <translation> and others,</translation>
        </message>
        <message>
            <source>主题</source>
            <translation>Subject</translation>
        </message>
        <message>
            <source>地点</source>
            <translation>Place</translation>
        </message>
        <message>
            <source>参会人</source>
            <translation>Attendees</translation>
        </message>
        <message>
            <source>选择模版</source>
            <translation>Choose a Template</translation>
        </message>
    </context>
    <context>
        <name>AIMMeetingListModel</name>
        <message>
            <source>即将结束</source>
            <translation>Ending soon</translation>
        </message>
        <message>
            <source>%1分钟之后结束</source>
            <translation>Ends in %1 min</translation>
        </message>
        <message>
            <source>%1天后开始</source>
            <translation>Starts in %1 d</translation>
        </message>
        <message>
            <source>即将开始</source>
            <translation>Starting soon</translation>
        </message>
        <message>
            <source>%1分钟后开始</source>
            <translation>Starts in %1 min</translation>
        </message>
        <message>
            <source>%1小时%2分钟后开始</source>
            <translation>Starts in %1 h %2 min</translation>
        </message>
        <message>
            <source>%1小时后开始</source>
            <translation>Starts in %1 h</translation>
        </message>
        <message>
            <source>M月d日 ddd</source>
            <translation>MMM d ddd</translation>
        </message>
        <message>
            <source>归档</source>
            <translation>Archived</translation>
        </message>
        <message>
            <source>已取消</source>
            <translation>Cancelled</translation>
        </message>
        <message>
            <source>已结束</source>
            <translation>Ended</translation>
        </message>
        <message>
            <source>进行中</source>
            <translation>In progress</translation>
        </message>
        <message>
            <source>未进行</source>
            <translation>Not started</translation>
        </message>
        <message>
            <source>待审核</source>
            <translation>Awaiting approval</translation>
        </message>
        <message>
            <source>尚无历史会议</source>
            <translation>No past meetings yet</translation>
        </message>
        <message>
            <source>尚无会议</source>
            <translation>No meetings yet</translation>
        </message>
    </context>
    <context>
        <name>AIMMeetingCellDelegate</name>
        <message>
            <source>时间</source>
            <translation>Time</translation>
        </message>
        <message>
            <source>时长</source>
            <translation>Duration </translation>
        </message>
        <message>
            <source>地点</source>
            <translation>Place</translation>
        </message>
        <message>
            <source>主持</source>
            <translation>Host</translation>
        </message>
    </context>
    <context>
        <name>AIMMeetingListTVC</name>
        <message>
            <source>历史会议</source>
            <translation>Past Meetings</translation>
        </message>
        <message>
            <source>首页</source>
            <translation>Meetings</translation>
        </message>
    </context>
    <context>
        <name>AIMMeetingDetailVC</name>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>M月d日 HH:mm</source>
            <translation>MMM d HH:mm</translation>
        </message>
        <message>
            <source>会议主题</source>
            <translation>Subject</translation>
        </message>
        <message>
            <source>会议时间</source>
            <translation>Time</translation>
        </message>
        <message>
            <source>会议地点</source>
            <translation>Place</translation>
        </message>
        <message>
            <source>会议主持</source>
            <translation>Host</translation>
        </message>
        <message>
            <source>参会人</source>
            <translation>Attendees</translation>
        </message>
        <message>
            <source>无</source>
            <translation>None</translation>
        </message>
        <message numerus="yes">
            <source>%n人</source>
            <translation>
                <numerusform>%n person</numerusform>
                <numerusform>%n people</numerusform>
            </translation>
        </message>
        <message>
            <source>外部参会人</source>
            <translation>Outside attendees</translation>
        </message>
        <message>
            <source>提醒方式</source>
            <translation>Reminders</translation>
        </message>
        <message>
            <source>备注</source>
            <translation>Remark</translation>
        </message>
        <message>
            <source>附件</source>
            <translation>Attachments</translation>
        </message>
        <message>
            <source>延长</source>
            <translation>Extend</translation>
        </message>
        <message>
            <source>结束</source>
            <translation>End</translation>
        </message>
        <message>
            <source>保存为会议模版</source>
            <translation>Save as Template</translation>
        </message>
        <message>
            <source>发起会议</source>
            <translation>Book Again</translation>
        </message>
        <message>
            <source>取消会议</source>
            <translation>Cancel Meeting</translation>
        </message>
        <message>
            <source>编辑会议</source>
            <translation>Edit Meeting</translation>
        </message>
        <message>
            <source>会议详情</source>
            <translation>Meeting Details</translation>
        </message>
        <message>
            <source>下载</source>
            <translation>Download</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Go Back</translation>
        </message>
        <message>
            <source>结束会议</source>
            <translation>End Meeting</translation>
        </message>
        <message>
            <source>确定结束本会议?</source>
            <translation>End this meeting?</translation>
        </message>
        <message>
            <source>正在结束会议</source>
            <translation>Ending the meeting</translation>
        </message>
        <message>
            <source>会议已经结束</source>
            <translation>The meeting has ended</translation>
        </message>
        <message>
            <source>确定取消本会议?</source>
            <translation>Cancel this meeting?</translation>
        </message>
        <message>
            <source>正在取消会议</source>
            <translation>Cancelling the meeting</translation>
        </message>
        <message>
            <source>会议已经取消</source>
            <translation>The meeting is cancelled</translation>
        </message>
        <message>
            <source>保存失败</source>
            <translation>Saving failed</translation>
        </message>
        <message>
            <source>保存文件</source>
            <translation>Save File</translation>
        </message>
        <message>
            <source>正在下载附件</source>
            <translation>Downloading the attachment</translation>
        </message>
        <message>
            <source>保存完成！</source>
            <translation>Saved!</translation>
        </message>
    </context>
    <context>
        <name>AIMDelayVC</name>
        <message>
            <source>请选择</source>
            <translation>Please choose</translation>
        </message>
        <message>
            <source>时间</source>
            <translation>Time</translation>
        </message>
        <message>
            <source>会议延长</source>
            <translation>Extend Meeting</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>请选择延长时间</source>
            <translation>Please choose the new end</translation>
        </message>
        <message>
            <source>延期时间必须迟于原结束时间</source>
            <translation>The new end must be later than the current end</translation>
        </message>
        <message>
            <source>正在申请延期</source>
            <translation>Extending the meeting</translation>
        </message>
        <message>
            <source>会议延期成功</source>
            <translation>The meeting is extended</translation>
        </message>
    </context>
    <context>
        <name>AIMMeetingControlDelegate</name>
        <message>
            <source>本单位会议终端</source>
            <translation>Meeting terminal of this organisation</translation>
        </message>
    </context>
    <context>
        <name>AIMMeetingControlVC</name>
        <message>
            <source>会议管理</source>
            <translation>Meeting Control</translation>
        </message>
        <message>
            <source>自动重连</source>
            <translation>Auto Reconnect</translation>
        </message>
        <message>
            <source>全部取消静音</source>
            <translation>Unmute All</translation>
        </message>
        <message>
            <source>字幕</source>
            <translation>Captions</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>全部静音</source>
            <translation>Mute All</translation>
        </message>
    </context>
    <context>
        <name>AIMCardList</name>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>等</source>
            <translation> et al.</translation>
        </message>
        <message>
            <source>%1%2人</source>
            <translation>%1 (%2 in all)</translation>
        </message>
        <message numerus="yes">
            <source>%n人</source>
            <translation>
                <numerusform>%n person</numerusform>
                <numerusform>%n people</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>AIMTemplateListTVC</name>
        <message>
            <source>主题</source>
            <translation>Subject</translation>
        </message>
        <message>
            <source>地点</source>
            <translation>Place</translation>
        </message>
        <message>
            <source>参会人</source>
            <translation>Attendees</translation>
        </message>
        <message>
            <source>发起会议</source>
            <translation>Start Meeting</translation>
        </message>
        <message>
            <source>模版管理</source>
            <translation>Templates</translation>
        </message>
        <message>
            <source>尚无会议模版</source>
            <translation>No meeting templates yet</translation>
        </message>
        <message>
            <source>新建会议模版</source>
            <translation>New Meeting Template</translation>
        </message>
    </context>
    <context>
        <name>AIMTemplateDetailVC</name>
        <message>
            <source>模版管理</source>
            <translation>Templates</translation>
        </message>
        <message>
            <source>会议室</source>
            <translation>Rooms</translation>
        </message>
        <message>
            <source>参会人</source>
            <translation>Attendees</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>编辑</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>发起会议</source>
            <translation>Start Meeting</translation>
        </message>
        <message>
            <source>删除模版</source>
            <translation>Delete Template</translation>
        </message>
        <message>
            <source>确定删除这个模版?</source>
            <translation>Delete this template?</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>正在删除</source>
            <translation>Deleting</translation>
        </message>
    </context>
    <context>
        <name>AIMTEmplateEditorVC</name>
        <message>
            <source>请输入会议主题</source>
            <translation>Enter a subject</translation>
        </message>
        <message>
            <source>会议主题不能包含表情字符</source>
            <translation>The subject cannot contain emoji</translation>
        </message>
        <message>
            <source>%1 是主持人，不能同时作为参会人</source>
            <translation>%1 is the host and cannot also be an attendee</translation>
        </message>
        <message>
            <source>请选择会议室</source>
            <translation>Choose a room</translation>
        </message>
        <message>
            <source>模版编辑</source>
            <translation>Edit Template</translation>
        </message>
        <message>
            <source>会议主题</source>
            <translation>Subject</translation>
        </message>
        <message>
            <source>会议室</source>
            <translation>Rooms</translation>
        </message>
        <message>
            <source>参会人</source>
            <translation>Attendees</translation>
        </message>
        <message>
            <source>保存</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>请选择</source>
            <translation>Choose</translation>
        </message>
        <message>
            <source>保存成功</source>
            <translation>Saved</translation>
        </message>
    </context>
    <context>
        <name>AIMAuditListTVC</name>
        <message>
            <source>M月d日 ddd</source>
            <translation>MMM d ddd</translation>
        </message>
        <message>
            <source>时长</source>
            <translation>Duration </translation>
        </message>
        <message>
            <source>主题</source>
            <translation>Subject</translation>
        </message>
        <message>
            <source>时间</source>
            <translation>Time</translation>
        </message>
        <message>
            <source>地点</source>
            <translation>Place</translation>
        </message>
        <message>
            <source>参会人</source>
            <translation>Attendees</translation>
        </message>
        <message>
            <source>待审核</source>
            <translation>Pending Approval</translation>
        </message>
        <message>
            <source>拒绝</source>
            <translation>Reject</translation>
        </message>
        <message>
            <source>同意</source>
            <translation>Approve</translation>
        </message>
        <message>
            <source>暂无审核工作</source>
            <translation>Nothing to approve</translation>
        </message>
        <message>
            <source>审核中</source>
            <translation>Approving</translation>
        </message>
        <message>
            <source>审核通过</source>
            <translation>Approved</translation>
        </message>
    </context>
    <context>
        <name>AIMAuditDenyVC</name>
        <message>
            <source>待审核</source>
            <translation>Pending Approval</translation>
        </message>
        <message>
            <source>请输入拒绝理由</source>
            <translation>Enter the reason for rejecting</translation>
        </message>
        <message>
            <source>提交</source>
            <translation>Submit</translation>
        </message>
        <message>
            <source>正在提交</source>
            <translation>Submitting</translation>
        </message>
        <message>
            <source>审核完成</source>
            <translation>Done</translation>
        </message>
    </context>
    <context>
        <name>AIMMessageListVC</name>
        <message>
            <source>拒绝</source>
            <translation>Decline</translation>
        </message>
        <message>
            <source>参加</source>
            <translation>Attend</translation>
        </message>
        <message>
            <source>知道了</source>
            <translation>Got It</translation>
        </message>
        <message>
            <source>新消息</source>
            <translation>New Messages</translation>
        </message>
        <message>
            <source>尚无会议消息</source>
            <translation>No meeting messages yet</translation>
        </message>
        <message>
            <source>回执中</source>
            <translation>Replying</translation>
        </message>
        <message>
            <source>会议已取消</source>
            <translation>Meeting cancelled</translation>
        </message>
    </context>
    <context>
        <name>MCContactSearchModel</name>
        <message>
            <source>联系人</source>
            <translation>Contacts</translation>
        </message>
        <message>
            <source>群组</source>
            <translation>Groups</translation>
        </message>
        <message>
            <source>企业通讯录</source>
            <translation>Company Directory</translation>
        </message>
        <message>
            <source>人</source>
            <translation> people</translation>
        </message>
        <message>
            <source>没有找到相关结果</source>
            <translation>No results found</translation>
        </message>
    </context>
    <context>
        <name>MCContactEmployDetailVC</name>
        <message>
            <source>姓名</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>职位</source>
            <translation>Title</translation>
        </message>
        <message>
            <source>部门</source>
            <translation>Department</translation>
        </message>
        <message>
            <source>手机</source>
            <translation>Mobile</translation>
        </message>
        <message>
            <source>电话</source>
            <translation>Phone</translation>
        </message>
        <message>
            <source>邮箱</source>
            <translation>E-mail</translation>
        </message>
        <message>
            <source>发消息</source>
            <translation>Message</translation>
        </message>
    </context>
    <context>
        <name>MCContactGroupMemberModel</name>
        <message>
            <source>暂无联系人</source>
            <translation>No contacts yet</translation>
        </message>
    </context>
    <context>
        <name>MCContactGroupMemberListVC</name>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>联系人</source>
            <translation>Contacts</translation>
        </message>
        <message>
            <source>发送即时消息</source>
            <translation>Send Instant Message</translation>
        </message>
        <message>
            <source>查看个人资料</source>
            <translation>View Profile</translation>
        </message>
        <message>
            <source>删除联系人</source>
            <translation>Delete Contact</translation>
        </message>
        <message>
            <source>正在删除联系人……</source>
            <translation>Deleting the contact…</translation>
        </message>
        <message>
            <source>添加联系人</source>
            <translation>Add Contact</translation>
        </message>
        <message>
            <source>添加外部联系人</source>
            <translation>Add Outside Contact</translation>
        </message>
        <message>
            <source>不能选择自己</source>
            <translation>You cannot pick yourself</translation>
        </message>
        <message>
            <source>失败</source>
            <translation> failed</translation>
        </message>
    </context>
    <context>
        <name>MCContactGroupAddOutterVC</name>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>添加外部联系人</source>
            <translation>Add Outside Contact</translation>
        </message>
        <message>
            <source>姓名</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>手机号码</source>
            <translation>Mobile number</translation>
        </message>
        <message>
            <source>邮箱（选填）</source>
            <translation>E-mail (optional)</translation>
        </message>
        <message>
            <source>请输入姓名</source>
            <translation>Please enter a name</translation>
        </message>
        <message>
            <source>请输入联系号码</source>
            <translation>Please enter a phone number</translation>
        </message>
        <message>
            <source>电话格式不正确</source>
            <translation>The phone number is not valid</translation>
        </message>
        <message>
            <source>邮箱格式不正确</source>
            <translation>The e-mail address is not valid</translation>
        </message>
        <message>
            <source>正在添加……</source>
            <translation>Adding…</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>失败</source>
            <translation> failed</translation>
        </message>
    </context>
    <context>
        <name>MCChatInputVC</name>
        <message>
            <source>历史消息</source>
            <translation>History</translation>
        </message>
        <message>
            <source>按 Enter 发送，Ctrl+Enter 换行</source>
            <translation>Enter sends, Ctrl+Enter starts a new line</translation>
        </message>
        <message>
            <source>发送</source>
            <translation>Send</translation>
        </message>
        <message>
            <source>悄悄话•</source>
            <translation>Whisper•</translation>
        </message>
        <message>
            <source>附件</source>
            <translation>File</translation>
        </message>
        <message>
            <source>表情</source>
            <translation>Faces</translation>
        </message>
        <message>
            <source>图片</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>截图</source>
            <translation>Capture</translation>
        </message>
        <message>
            <source>屏幕截图</source>
            <translation>Screen capture</translation>
        </message>
        <message>
            <source>投票</source>
            <translation>Vote</translation>
        </message>
        <message>
            <source>悄悄话</source>
            <translation>Whisper</translation>
        </message>
        <message>
            <source>发送图片</source>
            <translation>Send Pictures</translation>
        </message>
        <message>
            <source>发送文件</source>
            <translation>Send Files</translation>
        </message>
        <message>
            <source>图片 (*.png *.jpg *.jpeg)</source>
            <translation>Pictures (*.png *.jpg *.jpeg)</translation>
        </message>
        <message>
            <source>不能发送空白内容</source>
            <translation>Blank messages cannot be sent</translation>
        </message>
        <message>
            <source>当前网络不佳，无法发送消息，请于网络畅通后再次尝试。</source>
            <translation>The network is poor right now and the message cannot be sent. Please try again when the connection is back.</translation>
        </message>
        <message>
            <source>您输入的文本过长，无法发送</source>
            <translation>The text is too long to send</translation>
        </message>
    </context>
    <context>
        <name>Booking</name>
        <message>
            <source>1-3人</source>
            <translation>1-3 people</translation>
        </message>
        <message>
            <source>10人以上</source>
            <translation>10+ people</translation>
        </message>
        <message>
            <source>4-9人</source>
            <translation>4-9 people</translation>
        </message>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>不提醒</source>
            <translation>No reminder</translation>
        </message>
        <message>
            <source>不重复</source>
            <translation>Never</translation>
        </message>
        <message>
            <source>分钟</source>
            <translation>min</translation>
        </message>
        <message>
            <source>小时</source>
            <translation>h</translation>
        </message>
        <message>
            <source>天</source>
            <translation>d</translation>
        </message>
        <message>
            <source>周一</source>
            <translation>Mon</translation>
        </message>
        <message>
            <source>周二</source>
            <translation>Tue</translation>
        </message>
        <message>
            <source>周三</source>
            <translation>Wed</translation>
        </message>
        <message>
            <source>周四</source>
            <translation>Thu</translation>
        </message>
        <message>
            <source>周五</source>
            <translation>Fri</translation>
        </message>
        <message>
            <source>周六</source>
            <translation>Sat</translation>
        </message>
        <message>
            <source>周日</source>
            <translation>Sun</translation>
        </message>
        <message>
            <source>审批未通过</source>
            <translation>Rejected</translation>
        </message>
        <message>
            <source>已取消</source>
            <translation>Cancelled</translation>
        </message>
        <message>
            <source>已归档</source>
            <translation>Archived</translation>
        </message>
        <message>
            <source>已结束</source>
            <translation>Ended</translation>
        </message>
        <message>
            <source>待审批</source>
            <translation>Awaiting approval</translation>
        </message>
        <message>
            <source>未开始</source>
            <translation>Not started</translation>
        </message>
        <message>
            <source>进行中</source>
            <translation>In progress</translation>
        </message>
        <message>
            <source>提前%1</source>
            <translation>%1 before</translation>
        </message>
        <message>
            <source>操作失败</source>
            <translation>The operation failed</translation>
        </message>
        <message>
            <source>操作成功</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>无</source>
            <translation>None</translation>
        </message>
        <message>
            <source>暂无会议室简介</source>
            <translation>No description yet</translation>
        </message>
        <message>
            <source>服务器没有响应！</source>
            <translation>The server does not answer!</translation>
        </message>
        <message>
            <source>服务器通讯异常</source>
            <translation>Cannot reach the server</translation>
        </message>
        <message>
            <source>每天重复</source>
            <translation>Every day</translation>
        </message>
        <message>
            <source>每月</source>
            <translation>Day </translation>
        </message>
        <message>
            <source>日</source>
            <translation> monthly</translation>
        </message>
        <message>
            <source>重复</source>
            <translation> weekly</translation>
        </message>
        <message>
            <source>电话</source>
            <translation>Phone</translation>
        </message>
        <message>
            <source>短信</source>
            <translation>SMS</translation>
        </message>
        <message>
            <source>邮件</source>
            <translation>Email</translation>
        </message>
    </context>
    <context>
        <name>MCChatDialogVC</name>
        <message>
            <source>点击或按 Esc 关闭</source>
            <translation>Click or press Esc to close</translation>
        </message>
    </context>
    <context>
        <name>MCVideoPlayWindowController</name>
        <message>
            <source>暂停</source>
            <translation>Pause</translation>
        </message>
        <message>
            <source>播放</source>
            <translation>Play</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
    </context>
    <context>
        <name>CLNMessage</name>
        <message>
            <source>通话时长</source>
            <translation>Call duration</translation>
        </message>
        <message>
            <source>未接通</source>
            <translation>Not connected</translation>
        </message>
        <message>
            <source>您撤回了一条消息</source>
            <translation>You recalled a message</translation>
        </message>
        <message>
            <source>撤回了一条消息</source>
            <translation> recalled a message</translation>
        </message>
    </context>
    <context>
        <name>MCPopupWindowHelper</name>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
    </context>
    <context>
        <name>MCWebBrowserPolicy</name>
        <message>
            <source>以 root 身份运行时无法打开内嵌浏览器</source>
            <translation>The embedded browser cannot open as root</translation>
        </message>
        <message>
            <source>内嵌浏览器无法启动</source>
            <translation>The embedded browser cannot start</translation>
        </message>
    </context>
    <context>
        <name>MeetingBiz</name>
        <message>
            <source>会议不存在或已结束</source>
            <translation>The meeting does not exist or has ended</translation>
        </message>
    </context>
    <context>
        <name>MeetingLinkJoin</name>
        <message>
            <source>请先中断当前的通话</source>
            <translation>Please end the current call first</translation>
        </message>
    </context>
    <context>
        <name>WebRtcMediaEngine</name>
        <message>
            <source>无摄像头</source>
            <translation>No camera</translation>
        </message>
        <message>
            <source>无法接收此参会者的音视频</source>
            <translation>Cannot receive this participant</translation>
        </message>
        <message>
            <source>无法连接音视频服务器</source>
            <translation>Media server unreachable</translation>
        </message>
        <message>
            <source>与音视频服务器的连接已断开</source>
            <translation>Media server connection lost</translation>
        </message>
        <message>
            <source>摄像头已断开</source>
            <translation>Camera disconnected</translation>
        </message>
    </context>
    <context>
        <name>MCContactCellDelegate</name>
        <message>
            <source>管理员</source>
            <translation>Admin</translation>
        </message>
    </context>
    <context>
        <name>MCChatPictureLoader</name>
        <message>
            <source>图片过大，无法显示</source>
            <translation>This picture is too large to show</translation>
        </message>
    </context>
    <context>
        <name>MCPicturePreview</name>
        <message>
            <source>图片预览</source>
            <translation>Picture Preview</translation>
        </message>
        <message>
            <source>图片过大，无法显示</source>
            <translation>This picture is too large to show</translation>
        </message>
        <message>
            <source>正在加载</source>
            <translation>Loading…</translation>
        </message>
        <message>
            <source>不是图片，无法预览</source>
            <translation>Not a picture; it cannot be previewed</translation>
        </message>
        <message>
            <source>图片加载失败</source>
            <translation>The picture failed to load</translation>
        </message>
    </context>
    <context>
        <name>MCAGAudioMakingCallVC</name>
        <message>
            <source>正在等待对方接听……</source>
            <translation>Waiting for an answer…</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
    </context>
    <context>
        <name>MCAGVideoView</name>
        <message>
            <source> (访客)</source>
            <translation> (Guest)</translation>
        </message>
        <message>
            <source>摄像头已关闭</source>
            <translation>Camera off</translation>
        </message>
        <message>
            <source>无摄像头</source>
            <translation>No camera</translation>
        </message>
    </context>
</TS>
