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
    <name>main</name>
    <message>
        <source>Hasmeer消息管理器</source>
        <translation>Hasmeer Korvella</translation>
    </message>
</context>
</TS>
