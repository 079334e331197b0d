<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>main</name>
    <message>
        <source>Hasmeer消息管理器</source>
        <translation>Hasmeer Korvella</translation>
    </message>
</context>
</TS>
