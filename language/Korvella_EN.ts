<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CListModelRoom</name>
    <message>
        <source>客户端</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>服务器</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>锁房</source>
        <translation>Lock room</translation>
    </message>
</context>
<context>
    <name>CMessager</name>
    <message>
        <source>发送消息</source>
        <translation>Send message</translation>
    </message>
    <message>
        <source>此消息已存在！</source>
        <translation>This message already exists!</translation>
    </message>
    <message>
        <source>保存消息</source>
        <translation>Save message</translation>
    </message>
    <message>
        <source>消息保存成功</source>
        <translation>Message saved successfully!</translation>
    </message>
    <message>
        <source>结束时间必须大于当前时间！</source>
        <translation>The end time must be greater than the current time!</translation>
    </message>
    <message>
        <source>消息已发送</source>
        <translation>Message sent</translation>
    </message>
</context>
<context>
    <name>HomePage</name>
    <message>
        <source>消息管理器</source>
        <translation>Korvella</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>密码错误</source>
        <translation>Password Error</translation>
    </message>
    <message>
        <source>Hasmeer消息管理器 </source>
        <translation>Hasmeer Korvella </translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>退出页面</source>
        <translation>Exit page</translation>
    </message>
    <message>
        <source>当前打开页面，确定全部退出吗？</source>
        <translation>Are you sure you want to quit all?</translation>
    </message>
</context>
<context>
    <name>NavigateBar</name>
    <message>
        <source>房态</source>
        <translation>Room Status</translation>
    </message>
    <message>
        <source>消息管理</source>
        <translation>Messager</translation>
    </message>
    <message>
        <source>消息管理器 </source>
        <translation>Korvella </translation>
    </message>
</context>
<context>
    <name>QuestionBoxDialog</name>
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
    <name>main</name>
    <message>
        <source>Hasmeer消息管理器</source>
        <translation>Hasmeer Korvella</translation>
    </message>
</context>
</TS>
