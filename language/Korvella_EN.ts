<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AreaAdministrationPage</name>
    <message>
        <source>设置 &gt; 区域管理</source>
        <translation>Settings &gt; Areas</translation>
    </message>
    <message>
        <source>新增区域</source>
        <translation>Add area</translation>
    </message>
    <message>
        <source>该区域将从列表中删除，无法恢复。</source>
        <translation>The area leaves the list; this cannot be undone.</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>排序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>删除区域？</source>
        <translation>Delete area?</translation>
    </message>
</context>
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
        <source>已锁房</source>
        <translation>Locked</translation>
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
        <translation>This message is already saved.</translation>
    </message>
    <message>
        <source>保存消息</source>
        <translation>Save message</translation>
    </message>
    <message>
        <source>消息保存成功</source>
        <translation>Message saved.</translation>
    </message>
    <message>
        <source>结束时间必须大于当前时间！</source>
        <translation>The end time must be later than now.</translation>
    </message>
    <message>
        <source>消息已发送</source>
        <translation>Message sent.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>该区域已存在！</source>
        <translation>An area of this name already exists.</translation>
    </message>
    <message>
        <source>该房型已存在！</source>
        <translation>A room type of this name already exists.</translation>
    </message>
    <message>
        <source>新名称已存在，区域名不能重复！</source>
        <translation>Another area already has this name; area names must be unique.</translation>
    </message>
    <message>
        <source>新名称已存在，房型名不能重复！</source>
        <translation>Another room type already has this name; room type names must be unique.</translation>
    </message>
    <message>
        <source>此区域正在使用，不能被删除！</source>
        <translation>Rooms are assigned to this area; it cannot be deleted.</translation>
    </message>
    <message>
        <source>此房型正在使用，不能被删除！</source>
        <translation>Rooms are assigned to this room type; it cannot be deleted.</translation>
    </message>
    <message>
        <source>包房数已达上限 2000，未登记的新包房被忽略</source>
        <translation>The limit of 2000 rooms has been reached: new rooms that are not registered are ignored</translation>
    </message>
</context>
<context>
    <name>ChainDialog</name>
    <message>
        <source>连锁</source>
        <translation>Chain</translation>
    </message>
    <message>
        <source>本店未加入连锁：设置中的代理服务器（chainBroker）为空。</source>
        <translation>This venue is not in a chain: no broker is set (chainBroker is empty).</translation>
    </message>
    <message>
        <source>代理服务器：</source>
        <translation>Broker:</translation>
    </message>
    <message>
        <source>门店编号：</source>
        <translation>Venue ID:</translation>
    </message>
    <message>
        <source>状态：</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>%1 历史文件的事件编号从 1 重新开始：其事件作为新的历史重新发送到总部。</source>
        <translation>%1 The history file's event numbers started again at 1: its events are sent to headquarters again, as a new history.</translation>
    </message>
    <message>
        <source>连锁已关闭，因为历史记录已关闭：发往总部的正是历史记录中的事件。请开启历史记录，然后重新启动本程序。</source>
        <translation>The chain link is off because the history is off: headquarters receives the events of the history. Turn the history on, then restart the manager.</translation>
    </message>
    <message>
        <source>未加密：代理服务器的地址以 mqtt:// 开头，本店的密码和事件以明文在网络上传送。只可用于经 VPN 或在同一台主机上连接的代理服务器，否则请使用 mqtts://。</source>
        <translation>Not encrypted: the broker address starts with mqtt://, so this venue&apos;s password and events cross the network as plain text. Use it only for a broker reached over a VPN or on the same host; otherwise use mqtts://.</translation>
    </message>
    <message>
        <source>连锁设置无法使用，连锁已关闭：</source>
        <translation>The chain settings cannot be used; the chain link is off:</translation>
    </message>
</context>
<context>
    <name>ComboDialog</name>
    <message>
        <source>打开串口</source>
        <translation>Open serial port</translation>
    </message>
    <message>
        <source>打开失败！</source>
        <translation> could not be opened.</translation>
    </message>
    <message>
        <source>无串口</source>
        <translation>No port</translation>
    </message>
</context>
<context>
    <name>CopyrightpaymentDialog</name>
    <message>
        <source>扫描上方二维码完成支付</source>
        <translation>Scan the QR code above to pay</translation>
    </message>
    <message>
        <source>房号：</source>
        <translation>Room: </translation>
    </message>
    <message>
        <source>账号：%1</source>
        <translation>Account: %1</translation>
    </message>
</context>
<context>
    <name>CrashNotice</name>
    <message>
        <source>机顶盒崩溃</source>
        <translation>STB crash</translation>
    </message>
    <message>
        <source>共 %1 条崩溃通知</source>
        <translation>%1 crash notices</translation>
    </message>
</context>
<context>
    <name>DebugMonitorPage</name>
    <message>
        <source>崩溃弹窗</source>
        <translation>Crash notices</translation>
    </message>
    <message>
        <source>全部清空</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>清空当前</source>
        <translation>Clear this box</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>On</translation>
    </message>
    <message>
        <source>复制 Ctrl+C</source>
        <translation>Copy  Ctrl+C</translation>
    </message>
</context>
<context>
    <name>DisplayMessagePage</name>
    <message>
        <source>消
息
列
表</source>
        <translation>Saved
messages</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>间隔时间</source>
        <translation>Interval</translation>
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
        <source>操作</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>DisplayRoomPage</name>
    <message>
        <source>包
房
列
表</source>
        <translation>Rooms</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>All</translation>
    </message>
    <message>
        <source>包房名称</source>
        <translation>Room</translation>
    </message>
    <message>
        <source>设备IP</source>
        <translation>STB address</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>已开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>发布火警</source>
        <translation>Raise fire alarm</translation>
    </message>
    <message>
        <source>解除火警</source>
        <translation>End fire alarm</translation>
    </message>
    <message>
        <source>火警将发往所有包房和火警主机。</source>
        <translation>The alarm goes to every room and to the fire panel.</translation>
    </message>
    <message>
        <source>所有包房恢复正常。</source>
        <translation>The rooms go back to normal.</translation>
    </message>
    <message>
        <source>剩 %1 分</source>
        <translation>%1 min left</translation>
    </message>
    <message>
        <source>火警串口</source>
        <translation>Fire panel port</translation>
    </message>
    <message>
        <source>无串口</source>
        <translation>No port</translation>
    </message>
    <message>
        <source>发布火警？</source>
        <translation>Raise fire alarm?</translation>
    </message>
    <message>
        <source>解除火警？</source>
        <translation>End fire alarm?</translation>
    </message>
</context>
<context>
    <name>FireAlarmLayer</name>
    <message>
        <source>火警主机（串口）</source>
        <translation>the fire panel (serial line)</translation>
    </message>
    <message>
        <source>总部</source>
        <translation>headquarters</translation>
    </message>
    <message>
        <source>本前台</source>
        <translation>this desk</translation>
    </message>
    <message>
        <source>发布时间 %1</source>
        <translation>Raised at %1</translation>
    </message>
    <message>
        <source>发布时间 %1 · 来源：%2</source>
        <translation>Raised at %1 · by %2</translation>
    </message>
    <message>
        <source>引导客人从最近的安全出口撤离</source>
        <translation>Guide guests to the nearest exit</translation>
    </message>
    <message>
        <source>火警</source>
        <translation>FIRE</translation>
    </message>
    <message>
        <source>知道了，缩小继续工作</source>
        <translation>Acknowledge and shrink</translation>
    </message>
    <message>
        <source>解除火警</source>
        <translation>End fire alarm</translation>
    </message>
    <message>
        <source>展开</source>
        <translation>Show in full</translation>
    </message>
    <message>
        <source>输入登录密码解除火警，包房恢复正常。</source>
        <translation>Enter the log-in password to end the alarm. The rooms go back to normal.</translation>
    </message>
    <message>
        <source>密码错误</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <source>客人手机：</source>
        <translation>Guest phone: </translation>
    </message>
    <message>
        <source>开房</source>
        <translation>Room opened</translation>
    </message>
    <message>
        <source>锁房</source>
        <translation>Room locked</translation>
    </message>
    <message>
        <source>定时锁房</source>
        <translation>Timed lock</translation>
    </message>
    <message>
        <source>包房改名</source>
        <translation>Room renamed</translation>
    </message>
    <message>
        <source>调节音量</source>
        <translation>Volume set</translation>
    </message>
    <message>
        <source>重启机顶盒</source>
        <translation>STB restarted</translation>
    </message>
    <message>
        <source>关闭机顶盒</source>
        <translation>STB shut down</translation>
    </message>
    <message>
        <source>启用串烧</source>
        <translation>DJ medley enabled</translation>
    </message>
    <message>
        <source>禁用串烧</source>
        <translation>DJ medley disabled</translation>
    </message>
    <message>
        <source>上线</source>
        <translation>Came online</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>房态纠正</source>
        <translation>State corrected</translation>
    </message>
    <message>
        <source>呼叫服务</source>
        <translation>Service call</translation>
    </message>
    <message>
        <source>呼叫已读</source>
        <translation>Call read</translation>
    </message>
    <message>
        <source>手机接单</source>
        <translation>Taken on a phone</translation>
    </message>
    <message>
        <source>手机完成</source>
        <translation>Done on a phone</translation>
    </message>
    <message>
        <source>取消呼叫</source>
        <translation>Call withdrawn</translation>
    </message>
    <message>
        <source>版权费待缴</source>
        <translation>Copyright fee due</translation>
    </message>
    <message>
        <source>版权费已缴</source>
        <translation>Copyright fee paid</translation>
    </message>
    <message>
        <source>发布火警</source>
        <translation>Fire alarm raised</translation>
    </message>
    <message>
        <source>解除火警</source>
        <translation>Fire alarm ended</translation>
    </message>
    <message>
        <source>发送消息</source>
        <translation>Message sent</translation>
    </message>
    <message>
        <source>保存消息</source>
        <translation>Message saved</translation>
    </message>
    <message>
        <source>删除消息</source>
        <translation>Message removed</translation>
    </message>
    <message>
        <source>机顶盒崩溃</source>
        <translation>STB crash</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log-in</translation>
    </message>
    <message>
        <source>登录失败</source>
        <translation>Log-in failed</translation>
    </message>
    <message>
        <source>记录丢弃</source>
        <translation>Events dropped</translation>
    </message>
    <message>
        <source>秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>分钟</source>
        <translation> min</translation>
    </message>
    <message>
        <source>导出记录</source>
        <translation>Export history</translation>
    </message>
    <message>
        <source>已导出到 </source>
        <translation>Exported to </translation>
    </message>
    <message>
        <source>导出失败：</source>
        <translation>Export failed: </translation>
    </message>
    <message>
        <source>今天</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>记录已关闭</source>
        <translation>History is off</translation>
    </message>
    <message>
        <source>记录无法打开：%1</source>
        <translation>History cannot be opened: %1</translation>
    </message>
    <message>
        <source>正在读取…</source>
        <translation>Reading…</translation>
    </message>
    <message>
        <source>营业日 %1 起，共 %2 条记录</source>
        <translation>Business day from %1: %2 events</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>包房时间线</source>
        <translation>Room timeline</translation>
    </message>
    <message>
        <source>已开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>已锁房</source>
        <translation>Locked</translation>
    </message>
    <message>
        <source>呼叫</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>火警</source>
        <translation>Fire alarm</translation>
    </message>
    <message>
        <source>这一天没有包房记录</source>
        <translation>No rooms recorded on this day</translation>
    </message>
    <message>
        <source>每小时呼叫</source>
        <translation>Calls per hour</translation>
    </message>
    <message>
        <source>没有已读的呼叫</source>
        <translation>No calls read</translation>
    </message>
    <message>
        <source>等待时间：中位数 %1，90%分位 %2（%3 次）</source>
        <translation>Waiting: median %1, 90th percentile %2 (%3 calls)</translation>
    </message>
    <message>
        <source>呼叫数</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>等待中位数</source>
        <translation>Median wait</translation>
    </message>
    <message>
        <source>等待90%分位</source>
        <translation>90th percentile wait</translation>
    </message>
    <message>
        <source>全部包房</source>
        <translation>All rooms</translation>
    </message>
    <message>
        <source>全部类型</source>
        <translation>All kinds</translation>
    </message>
    <message>
        <source>搜索包房、内容</source>
        <translation>Search rooms and texts</translation>
    </message>
    <message>
        <source>%1 条</source>
        <translation>%1 events</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>包房</source>
        <translation>Room</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>Detail</translation>
    </message>
    <message>
        <source>没有符合条件的记录</source>
        <translation>No matching events</translation>
    </message>
    <message>
        <source>呼叫 %1 次</source>
        <translation>%1 calls</translation>
    </message>
    <message>
        <source>等待中位数 %1</source>
        <translation>Median wait %1</translation>
    </message>
    <message>
        <source>最长等待 %1（%2）</source>
        <translation>Longest wait %1 (%2)</translation>
    </message>
    <message>
        <source>最忙时段 %1</source>
        <translation>Busiest hour %1</translation>
    </message>
    <message>
        <source>最多同时开房 %1 间</source>
        <translation>Most rooms open at once: %1</translation>
    </message>
    <message>
        <source>最长等待</source>
        <translation>Longest waits</translation>
    </message>
    <message>
        <source>呼叫内容</source>
        <translation>Request</translation>
    </message>
    <message>
        <source>呼叫时间</source>
        <translation>Called at</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>Waited</translation>
    </message>
    <message>
        <source>状态不明</source>
        <translation>State unknown</translation>
    </message>
    <message>
        <source>呼叫列表</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>全部记录</source>
        <translation>All events</translation>
    </message>
    <message>
        <source>%1 次呼叫</source>
        <translation>%1 calls</translation>
    </message>
    <message>
        <source>这一天没有呼叫</source>
        <translation>No calls on this day</translation>
    </message>
    <message>
        <source>接单人</source>
        <translation>Taken by</translation>
    </message>
    <message>
        <source>已读时间</source>
        <translation>Read at</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Withdrawn</translation>
    </message>
    <message>
        <source>未读</source>
        <translation>Unread</translation>
    </message>
    <message>
        <source>员工接单</source>
        <translation>Floor staff</translation>
    </message>
    <message>
        <source>员工</source>
        <translation>Staff</translation>
    </message>
    <message>
        <source>接单数</source>
        <translation>Taken</translation>
    </message>
    <message>
        <source>接单用时</source>
        <translation>Time to take</translation>
    </message>
    <message>
        <source>完成用时</source>
        <translation>Time to finish</translation>
    </message>
    <message>
        <source>中位 / 90%</source>
        <translation>median / 90%</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All staff</translation>
    </message>
    <message>
        <source>这一天没有员工用手机接单</source>
        <translation>No calls were taken on phones this day</translation>
    </message>
    <message>
        <source>开房数</source>
        <translation>Rooms open</translation>
    </message>
    <message>
        <source>呼叫次数</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>%1 间</source>
        <translation>%1 rooms</translation>
    </message>
    <message>
        <source>等待时间 · 开房数</source>
        <translation>Wait · Rooms open</translation>
    </message>
    <message>
        <source>时（每格一小时）</source>
        <translation>Hour of the day</translation>
    </message>
    <message>
        <source>营业日 %1（%2 起 24 小时）</source>
        <translation>Business day %1 (24 h from %2)</translation>
    </message>
    <message>
        <source>自然日 %1（0:00–24:00）</source>
        <translation>Calendar day %1 (0:00–24:00)</translation>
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
        <translation>Log in</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>密码错误</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>Hasmeer消息管理器 </source>
        <translation>Hasmeer Korvella </translation>
    </message>
    <message>
        <source>设置文件已损坏，已另存为 korvella.conf.unreadable，当前使用出厂设置</source>
        <translation>The settings file is damaged and was kept as korvella.conf.unreadable; factory settings are in use</translation>
    </message>
</context>
<context>
    <name>HouseTypeManagementPage</name>
    <message>
        <source>新增房型</source>
        <translation>Add room type</translation>
    </message>
    <message>
        <source>该房型将从列表中删除，无法恢复。</source>
        <translation>The room type leaves the list; this cannot be undone.</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>排序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>设置 &gt; 房型管理</source>
        <translation>Settings &gt; Room types</translation>
    </message>
    <message>
        <source>删除房型？</source>
        <translation>Delete room type?</translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>退出消息管理器？</source>
        <translation>Quit Korvella?</translation>
    </message>
    <message>
        <source>退出后不再播报呼叫，定时锁房也不会发送，直到重新启动本程序。</source>
        <translation>Calls are no longer announced and timed locks are not sent until Korvella is started again.</translation>
    </message>
</context>
<context>
    <name>ModifyAreaDialog</name>
    <message>
        <source>修改区域</source>
        <translation>Edit area</translation>
    </message>
    <message>
        <source>修改房型</source>
        <translation>Edit room type</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>排序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>ModifyMessageDialog</name>
    <message>
        <source>修改消息</source>
        <translation>Edit message</translation>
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
    <name>ModifyRoomNameDialog</name>
    <message>
        <source>包房名称：</source>
        <translation>Room name:</translation>
    </message>
    <message>
        <source>修改包房名称</source>
        <translation>Rename room</translation>
    </message>
</context>
<context>
    <name>NavigateBar</name>
    <message>
        <source>客人呼叫卡片</source>
        <translation>Guest cards</translation>
    </message>
    <message>
        <source>手机</source>
        <translation>Phones</translation>
    </message>
    <message>
        <source>连锁</source>
        <translation>Chain</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>房态</source>
        <translation>Rooms</translation>
    </message>
    <message>
        <source>消息管理</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>消息管理器 </source>
        <translation>Korvella </translation>
    </message>
    <message>
        <source>设备日志</source>
        <translation>Device logs</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>区域管理</source>
        <translation>Areas</translation>
    </message>
    <message>
        <source>房型管理</source>
        <translation>Room types</translation>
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
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>RoomDataEditDialog</name>
    <message>
        <source>简拼</source>
        <translation>Search code</translation>
    </message>
    <message>
        <source>排序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>区域</source>
        <translation>Area</translation>
    </message>
    <message>
        <source>房型</source>
        <translation>Room type</translation>
    </message>
    <message>
        <source>请输入简拼</source>
        <translation>Enter the search code</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>请输入排序号（1–999999）</source>
        <translation>Enter a sort number (1–999999)</translation>
    </message>
    <message>
        <source>房号：</source>
        <translation>Room: </translation>
    </message>
    <message>
        <source>账号：%1</source>
        <translation>Account: %1</translation>
    </message>
    <message>
        <source>IP：%1</source>
        <translation>IP: %1</translation>
    </message>
</context>
<context>
    <name>RoomEditDialog</name>
    <message>
        <source>新增区域</source>
        <translation>Add area</translation>
    </message>
    <message>
        <source>新增房型</source>
        <translation>Add room type</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>请输入名称</source>
        <translation>Enter a name</translation>
    </message>
    <message>
        <source>排序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>请输入排序号</source>
        <translation>Enter a sort number</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>RoomScreenDialog</name>
    <message>
        <source>区域选择</source>
        <translation>Area</translation>
    </message>
    <message>
        <source>选择区域</source>
        <translation>Choose area</translation>
    </message>
    <message>
        <source>房型选择</source>
        <translation>Room type</translation>
    </message>
    <message>
        <source>选择房型</source>
        <translation>Choose room type</translation>
    </message>
    <message>
        <source>输入包房简拼</source>
        <translation>Enter the search code</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>收起</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>RoomStatusDialog</name>
    <message>
        <source>开房</source>
        <translation>Open room</translation>
    </message>
    <message>
        <source>调节音量</source>
        <translation>Set volume</translation>
    </message>
    <message>
        <source>禁用串烧</source>
        <translation>Disable DJ medley</translation>
    </message>
    <message>
        <source>启用串烧</source>
        <translation>Enable DJ medley</translation>
    </message>
    <message>
        <source>重启</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>关机</source>
        <translation>Shut down</translation>
    </message>
    <message>
        <source>修改包房名称</source>
        <translation>Rename room</translation>
    </message>
    <message>
        <source>对其他已选包房也执行此操作吗？</source>
        <translation>Do the same in the other selected rooms?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 的机顶盒将重新启动。</source>
        <translation>The set-top box of %1 restarts.</translation>
    </message>
    <message>
        <source>%1 的机顶盒将关机，之后须到包房里重新打开电源。</source>
        <translation>The set-top box of %1 shuts down and must be switched on again at the room.</translation>
    </message>
    <message>
        <source>重启机顶盒？</source>
        <translation>Restart room?</translation>
    </message>
    <message>
        <source>关闭机顶盒？</source>
        <translation>Shut down room?</translation>
    </message>
    <message>
        <source>应用到其他包房？</source>
        <translation>Other rooms too?</translation>
    </message>
</context>
<context>
    <name>RoomStatusPage</name>
    <message>
        <source>呼叫管理</source>
        <translation>Service calls</translation>
    </message>
    <message>
        <source>全部标记已读</source>
        <translation>Mark all read</translation>
    </message>
    <message>
        <source>全部标记已读？</source>
        <translation>Mark all read?</translation>
    </message>
    <message>
        <source>列表中的全部呼叫将标记为已读。</source>
        <translation>Every call in the list is marked as answered.</translation>
    </message>
    <message>
        <source>清空已读</source>
        <translation>Clear read</translation>
    </message>
    <message>
        <source>清空已读呼叫？</source>
        <translation>Clear read calls?</translation>
    </message>
    <message>
        <source>已读的呼叫将离开列表。</source>
        <translation>The calls marked read leave the list.</translation>
    </message>
    <message>
        <source>房态控制</source>
        <translation>Room state control</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>手动</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>版权支付</source>
        <translation>Copyright fee</translation>
    </message>
    <message>
        <source>已开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>综合排序</source>
        <translation>Sort</translation>
    </message>
    <message>
        <source>待续费优先</source>
        <translation>Renewal due first</translation>
    </message>
    <message>
        <source>区域顺序</source>
        <translation>Area, A–Z</translation>
    </message>
    <message>
        <source>区域倒序</source>
        <translation>Area, Z–A</translation>
    </message>
    <message>
        <source>房型顺序</source>
        <translation>Room type, A–Z</translation>
    </message>
    <message>
        <source>房型倒序</source>
        <translation>Room type, Z–A</translation>
    </message>
    <message>
        <source>排序号顺序</source>
        <translation>Sort number, ascending</translation>
    </message>
    <message>
        <source>排序号倒序</source>
        <translation>Sort number, descending</translation>
    </message>
    <message>
        <source>已排序，可点击修改</source>
        <translation>Sorted; click to change</translation>
    </message>
    <message>
        <source>全部筛选</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>已筛选，可点击修改</source>
        <translation>Filtered; click to change</translation>
    </message>
    <message>
        <source>缴费提醒</source>
        <translation>Fee reminder</translation>
    </message>
    <message>
        <source>版权费待缴</source>
        <translation>Copyright fee due</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>图例</source>
        <translation>Legend</translation>
    </message>
    <message>
        <source>尚未收到包房上报 — 检查网线和机顶盒</source>
        <translation>No room has reported yet — check the network cable and the set-top boxes</translation>
    </message>
    <message>
        <source>没有符合筛选条件的包房</source>
        <translation>No room matches the filter</translation>
    </message>
    <message>
        <source>本机 %1 在 %2 接收包房上报</source>
        <translation>Listening on %1 for reports sent to %2</translation>
    </message>
    <message>
        <source>版权费已缴</source>
        <translation>Copyright fee paid</translation>
    </message>
    <message>
        <source>版权费待续费（闪烁）</source>
        <translation>Copyright fee renewal due (flashes)</translation>
    </message>
    <message>
        <source>10 分钟内定时锁房（闪烁）</source>
        <translation>Locks within 10 min (flashes)</translation>
    </message>
    <message>
        <source>已锁房</source>
        <translation>Locked</translation>
    </message>
    <message>
        <source>离线：15 秒没有上报</source>
        <translation>Offline: no report for 15 s</translation>
    </message>
    <message>
        <source>呼叫中：闪烁，显示等待时间</source>
        <translation>Calling (flashes, shows the wait)</translation>
    </message>
    <message>
        <source>呼叫服务</source>
        <translation>Service call</translation>
    </message>
    <message>
        <source>%1 已接单</source>
        <translation>taken by %1</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>%1 的呼叫已完成</source>
        <translation>%1: call done</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>关闭版权支付？</source>
        <translation>Turn copyright fee off?</translation>
    </message>
    <message>
        <source>所有包房不再显示版权费状态和缴费提醒。</source>
        <translation>No room shows its fee state or fee reminders any more.</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Turn off</translation>
    </message>
    <message>
        <source>开启版权支付？</source>
        <translation>Turn copyright fee on?</translation>
    </message>
    <message>
        <source>所有包房显示版权费状态，未缴费的包房会提醒。</source>
        <translation>Every room shows its fee state; rooms that have not paid are reminded.</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>Turn on</translation>
    </message>
</context>
<context>
    <name>RoomTile</name>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>已开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>已锁房</source>
        <translation>Locked</translation>
    </message>
    <message>
        <source>不限时</source>
        <translation>No time limit</translation>
    </message>
    <message>
        <source>剩 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>呼叫 %1</source>
        <translation>Call %1</translation>
    </message>
</context>
<context>
    <name>SaveFailedBar</name>
    <message>
        <source>设置未能保存：磁盘已满</source>
        <translation>Settings not saved: the disk is full</translation>
    </message>
    <message>
        <source>设置未能保存，稍后自动重试</source>
        <translation>Settings not saved; trying again shortly</translation>
    </message>
</context>
<context>
    <name>SendMessagePage</name>
    <message>
        <source>发
送
消
息</source>
        <translation>New
message</translation>
    </message>
    <message>
        <source>发送消息</source>
        <translation>Send message</translation>
    </message>
    <message>
        <source>全选所有包房</source>
        <translation>All rooms</translation>
    </message>
    <message>
        <source>次数: </source>
        <translation>Times: </translation>
    </message>
    <message>
        <source>间隔: </source>
        <translation>Every: </translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>开始: </source>
        <translation>Starts: </translation>
    </message>
    <message>
        <source>结束: </source>
        <translation>Ends: </translation>
    </message>
    <message>
        <source>（建议间隔时间不低于%1秒）</source>
        <translation>(at least %1 s apart is best)</translation>
    </message>
    <message>
        <source>发送
即时消息</source>
        <translation>Send
now</translation>
    </message>
    <message>
        <source>发送
定时消息</source>
        <translation>Send
at times</translation>
    </message>
    <message>
        <source>保存消息</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>发送即时消息</source>
        <translation>Send now</translation>
    </message>
    <message>
        <source>发送消息不能为空</source>
        <translation>Type a message first.</translation>
    </message>
    <message>
        <source>消息已发送</source>
        <translation>Message sent.</translation>
    </message>
    <message>
        <source>请选择至少一个包房</source>
        <translation>Choose at least one room.</translation>
    </message>
    <message>
        <source>发送定时消息</source>
        <translation>Send at times</translation>
    </message>
    <message>
        <source>结束时间必须大于开始时间60秒以上</source>
        <translation>The end must be at least 60 s after the start.</translation>
    </message>
    <message>
        <source>结束时间必须大于开始时间60秒</source>
        <translation>The end must be at least 60 s after the start.</translation>
    </message>
</context>
<context>
    <name>SetRoomStatusDialog</name>
    <message>
        <source>区域 - </source>
        <translation>Area: </translation>
    </message>
    <message>
        <source>房型 - </source>
        <translation>Room type: </translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>排序号：</source>
        <translation>Sort number: </translation>
    </message>
    <message>
        <source>简拼：</source>
        <translation>Search code: </translation>
    </message>
    <message>
        <source>房间状态</source>
        <translation>Room state</translation>
    </message>
    <message>
        <source>锁房</source>
        <translation>Lock room</translation>
    </message>
    <message>
        <source>开房</source>
        <translation>Open room</translation>
    </message>
    <message>
        <source>时</source>
        <translation>h</translation>
    </message>
    <message>
        <source>分</source>
        <translation>min</translation>
    </message>
    <message>
        <source>小时</source>
        <translation> h</translation>
    </message>
    <message>
        <source>不限时</source>
        <translation>No time limit</translation>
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
        <source>改为不限时？</source>
        <translation>Remove the time limit?</translation>
    </message>
    <message>
        <source>%1 将在 %2 锁房。改为不限时？</source>
        <translation>%1 locks at %2. Keep it open without a limit?</translation>
    </message>
    <message>
        <source>当前：已锁房</source>
        <translation>Now: Locked</translation>
    </message>
    <message>
        <source>当前：已开，剩 %1 分（%2 锁房）</source>
        <translation>Now: Open, %1 min left (locks at %2)</translation>
    </message>
    <message>
        <source>当前：已开，剩 %1 分</source>
        <translation>Now: Open, %1 min left</translation>
    </message>
    <message>
        <source>当前：已开，不限时</source>
        <translation>Now: Open, no time limit</translation>
    </message>
    <message>
        <source>房号：</source>
        <translation>Room: </translation>
    </message>
    <message>
        <source>账号：%1</source>
        <translation>Account: %1</translation>
    </message>
    <message>
        <source>IP：%1</source>
        <translation>IP: %1</translation>
    </message>
    <message>
        <source>当前：已开，剩 %1（%2 锁房）</source>
        <translation>Now: Open, %1 left (locks at %2)</translation>
    </message>
    <message>
        <source>当前：已开，剩 %1</source>
        <translation>Now: Open, %1 left</translation>
    </message>
    <message>
        <source>+30分钟</source>
        <translation>+30 min</translation>
    </message>
    <message>
        <source>+1小时</source>
        <translation>+1 h</translation>
    </message>
</context>
<context>
    <name>TunerDialog</name>
    <message>
        <source>对其他已选包房也执行此操作吗？</source>
        <translation>Do the same in the other selected rooms?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>调节音量</source>
        <translation>Set volume</translation>
    </message>
    <message>
        <source>应用到其他包房？</source>
        <translation>Other rooms too?</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Hasmeer消息管理器</source>
        <translation>Hasmeer Korvella</translation>
    </message>
</context>
<context>
    <name>PhonesDialog</name>
    <message>
        <source>手机</source>
        <translation>Phones</translation>
    </message>
    <message>
        <source>未使用 HTTPS：员工 Wi-Fi 必须对客人关闭，否则他人可从开放的网络上截获手机的令牌。</source>
        <translation>No HTTPS: the staff Wi-Fi must be closed to guests, or anyone on an open network can read a phone&apos;s token.</translation>
    </message>
    <message>
        <source>手机名称：</source>
        <translation>Phone name:</translation>
    </message>
    <message>
        <source>生成配对码</source>
        <translation>Make pairing code</translation>
    </message>
    <message>
        <source>用手机扫描二维码，10 分钟内有效，只能配对一部手机。配对码：</source>
        <translation>Scan the QR code with the phone. Valid for 10 minutes, for one phone. Pairing code:</translation>
    </message>
    <message>
        <source>已配对的手机</source>
        <translation>Paired phones</translation>
    </message>
    <message>
        <source>配对于 %1，最近在线 %2</source>
        <translation>Paired %1, last seen %2</translation>
    </message>
    <message>
        <source>确定解除配对</source>
        <translation>Confirm revoke</translation>
    </message>
    <message>
        <source>解除配对</source>
        <translation>Revoke</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CPhoneService</name>
    <message>
        <source>手机服务已关闭（phonePort 为 0）</source>
        <translation>The phone service is off (phonePort is 0)</translation>
    </message>
    <message>
        <source>phonePort 不是有效的端口号</source>
        <translation>phonePort is not a valid port number</translation>
    </message>
    <message>
        <source>没有可用的网络接口，手机服务未启动</source>
        <translation>No network interface to listen on: the phone service is not running</translation>
    </message>
</context>
<context>
    <name>GuestCardsDialog</name>
    <message>
        <source>客人呼叫卡片</source>
        <translation>Guest cards</translation>
    </message>
    <message>
        <source>客人扫描桌上的卡片即可用自己的手机呼叫服务。新卡片会使该包房的旧卡片失效。</source>
        <translation>Guests scan the card on the table to call service from their own phones. A new card voids the room&apos;s older card.</translation>
    </message>
    <message>
        <source>全不选</source>
        <translation>Choose none</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Choose all</translation>
    </message>
    <message>
        <source>已选 %1 个包房</source>
        <translation>%1 rooms chosen</translation>
    </message>
    <message>
        <source>没有卡片</source>
        <translation>No card</translation>
    </message>
    <message>
        <source>卡片制作于 %1</source>
        <translation>Card made %1</translation>
    </message>
    <message>
        <source>确定作废</source>
        <translation>Void it</translation>
    </message>
    <message>
        <source>作废</source>
        <translation>Void</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>卡片已保存：</source>
        <translation>Cards saved: </translation>
    </message>
    <message>
        <source>为 %1 个包房制作新卡片？旧卡片将失效。</source>
        <translation>Make new cards for %1 rooms? Their older cards stop working.</translation>
    </message>
    <message>
        <source>确定制作</source>
        <translation>Make them</translation>
    </message>
    <message>
        <source>制作卡片 (PDF)</source>
        <translation>Make cards (PDF)</translation>
    </message>
</context>
<context>
    <name>CGuestService</name>
    <message>
        <source>客人呼叫已关闭（guestPort 为 0）</source>
        <translation>Guests&apos; phones are off (guestPort is 0)</translation>
    </message>
    <message>
        <source>guestPort 不是有效的端口号</source>
        <translation>guestPort is not a valid port number</translation>
    </message>
    <message>
        <source>没有可用的 IPv4 地址，客人呼叫未启动</source>
        <translation>No IPv4 address to listen on: guests&apos; phones are off</translation>
    </message>
    <message>
        <source>客人呼叫未启动，无法制作卡片</source>
        <translation>Guests&apos; phones are off: no cards can be made</translation>
    </message>
    <message>
        <source>请选择包房</source>
        <translation>Choose the rooms first</translation>
    </message>
</context>
</TS>
