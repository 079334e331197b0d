<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AreaAdministrationPage</name>
    <message>
        <source>设置 &gt; 区域管理</source>
        <translation>Settings &gt; Area management</translation>
    </message>
    <message>
        <source>新增区域</source>
        <translation>Add area</translation>
    </message>
    <message>
        <source>确认删除该区域?</source>
        <translation>Delete this area?</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>排序序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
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
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>该区域已存在！</source>
        <translation>This area already exists!</translation>
    </message>
    <message>
        <source>该房型已存在！</source>
        <translation>This room type already exists!</translation>
    </message>
    <message>
        <source>新名称已存在，区域名不能重复！</source>
        <translation>The new name already exists; area names must be unique!</translation>
    </message>
    <message>
        <source>新名称已存在，房型名不能重复！</source>
        <translation>The new name already exists; room type names must be unique!</translation>
    </message>
    <message>
        <source>此区域正在使用，不能被删除！</source>
        <translation>This area is in use and cannot be deleted!</translation>
    </message>
    <message>
        <source>此房型正在使用，不能被删除！</source>
        <translation>This room type is in use and cannot be deleted!</translation>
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
        <translation>Failed to open!</translation>
    </message>
</context>
<context>
    <name>CopyrightpaymentDialog</name>
    <message>
        <source>房号</source>
        <translation>Room </translation>
    </message>
    <message>
        <source>扫描上方二维码完成支付</source>
        <translation>Scan the QR code above to pay</translation>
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
        <translation>Crash pop-up</translation>
    </message>
    <message>
        <source>全部清空</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>清空当前</source>
        <translation>Clear current</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>Start</translation>
    </message>
</context>
<context>
    <name>DisplayMessagePage</name>
    <message>
        <source>消
息
列
表</source>
        <translation>Msg
list</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>间隔时间</source>
        <translation>IntervalTime</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>StartTime</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>EndTime</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Modify</translation>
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
        <translation>Room
List</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>All</translation>
    </message>
    <message>
        <source>包房名称</source>
        <translation>RoomName</translation>
    </message>
    <message>
        <source>设备IP</source>
        <translation>Device IP</translation>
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
        <translation>Status</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>已开</source>
        <translation>Opened</translation>
    </message>
    <message>
        <source>发布火警</source>
        <translation>Issue fire alarm</translation>
    </message>
    <message>
        <source>取消火警</source>
        <translation>Cancel fire alarm</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>是否发布火警?</source>
        <translation>Whether to issue fire alarm?</translation>
    </message>
    <message>
        <source>是否取消火警?</source>
        <translation>Whether to cancel the fire alarm?</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <source>开房</source>
        <translation>Room opened</translation>
    </message>
    <message>
        <source>关房</source>
        <translation>Room locked</translation>
    </message>
    <message>
        <source>定时关房</source>
        <translation>Timed lock</translation>
    </message>
    <message>
        <source>房间改名</source>
        <translation>Room renamed</translation>
    </message>
    <message>
        <source>调节音量</source>
        <translation>Volume set</translation>
    </message>
    <message>
        <source>重启机顶盒</source>
        <translation>STB rebooted</translation>
    </message>
    <message>
        <source>关闭机顶盒</source>
        <translation>STB shut down</translation>
    </message>
    <message>
        <source>开启DJ串烧</source>
        <translation>DJ medleys on</translation>
    </message>
    <message>
        <source>关闭DJ串烧</source>
        <translation>DJ medleys off</translation>
    </message>
    <message>
        <source>上线</source>
        <translation>Online</translation>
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
        <source>需缴费</source>
        <translation>Fee due</translation>
    </message>
    <message>
        <source>已缴费</source>
        <translation>Fee paid</translation>
    </message>
    <message>
        <source>发布火警</source>
        <translation>Fire alarm raised</translation>
    </message>
    <message>
        <source>取消火警</source>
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
        <source>正在读取…</source>
        <translation>Reading…</translation>
    </message>
    <message>
        <source>当天共 %1 条记录</source>
        <translation>%1 events on this day</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>房间时间线</source>
        <translation>Room timeline</translation>
    </message>
    <message>
        <source>开房中</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>已关房</source>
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
        <source>这一天没有房间记录</source>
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
        <source>全部房间</source>
        <translation>All rooms</translation>
    </message>
    <message>
        <source>全部类型</source>
        <translation>All kinds</translation>
    </message>
    <message>
        <source>搜索房间、内容</source>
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
        <source>房间</source>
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
</context>
<context>
    <name>FireAlarmBar</name>
    <message>
        <source>火警进行中</source>
        <translation>Fire alarm in progress</translation>
    </message>
    <message>
        <source>发布时间 %1</source>
        <translation>raised at %1</translation>
    </message>
    <message>
        <source>取消火警</source>
        <translation>Cancel fire alarm</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>是否取消火警?</source>
        <translation>Whether to cancel the fire alarm?</translation>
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
    <message>
        <source>设置文件已损坏，已另存为 korvella.conf.unreadable，当前使用出厂设置</source>
        <translation>The settings file is damaged and was kept as korvella.conf.unreadable; factory settings are in use</translation>
    </message>
</context>
<context>
    <name>HouseTypeManagementPage</name>
    <message>
        <source>设置 &gt; 房态管理</source>
        <translation>Settings &gt; Room type management</translation>
    </message>
    <message>
        <source>新增房型</source>
        <translation>Add room type</translation>
    </message>
    <message>
        <source>确认删除房型?</source>
        <translation>Delete the room type?</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>排序序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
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
    <name>ModifyAreaDialog</name>
    <message>
        <source>修改区域</source>
        <translation>Modify area</translation>
    </message>
    <message>
        <source>修改房型</source>
        <translation>Modify room type</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>排列序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Modify</translation>
    </message>
</context>
<context>
    <name>ModifyMessageDialog</name>
    <message>
        <source>修改消息</source>
        <translation>Modification Message</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>ModifyRoomNameDialog</name>
    <message>
        <source>包房名称：</source>
        <translation>RoomName:</translation>
    </message>
    <message>
        <source>修改名称</source>
        <translation>Modify name</translation>
    </message>
</context>
<context>
    <name>NavigateBar</name>
    <message>
        <source>手机</source>
        <translation>Phones</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>History</translation>
    </message>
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
    <message>
        <source>设备日志</source>
        <translation>Device Logs</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>区域管理</source>
        <translation>Area Management</translation>
    </message>
    <message>
        <source>房态管理</source>
        <translation>Room-type Management</translation>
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
        <translation>Initials</translation>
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
        <translation>Please enter the initials</translation>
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
        <source>房号:</source>
        <translation>Room: </translation>
    </message>
    <message>
        <source>请输入自定义排序号(范围:1-999999)</source>
        <translation>Enter a sort number (1-999999)</translation>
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
        <translation>Please enter a name</translation>
    </message>
    <message>
        <source>排列序号</source>
        <translation>Sort number</translation>
    </message>
    <message>
        <source>请输入排序号</source>
        <translation>Please enter the sort number</translation>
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
        <source>输入包厢简拼</source>
        <translation>Enter the room code</translation>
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
        <translation>Collapse</translation>
    </message>
</context>
<context>
    <name>RoomStatusDialog</name>
    <message>
        <source>开房</source>
        <translation>Get a room</translation>
    </message>
    <message>
        <source>发送音量</source>
        <translation>Send volume</translation>
    </message>
    <message>
        <source>禁用串烧</source>
        <translation>Forbidden DJ</translation>
    </message>
    <message>
        <source>启用串烧</source>
        <translation>Enable DJ</translation>
    </message>
    <message>
        <source>重启</source>
        <translation>Reboot</translation>
    </message>
    <message>
        <source>关机</source>
        <translation>Power off</translation>
    </message>
    <message>
        <source>包房名称</source>
        <translation>RoomName</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>是否应用到其他已选包房?</source>
        <translation>Apply to the other selected rooms?</translation>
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
        <source>确定要重启 %1 吗？</source>
        <translation>Reboot %1?</translation>
    </message>
    <message>
        <source>确定要关机 %1 吗？</source>
        <translation>Shut down %1?</translation>
    </message>
</context>
<context>
    <name>RoomStatusPage</name>
    <message>
        <source>呼叫管理</source>
        <translation>Calling Manager</translation>
    </message>
    <message>
        <source>全部标记已读</source>
        <translation>Mark all read</translation>
    </message>
    <message>
        <source>标记已读</source>
        <translation>Mark as read</translation>
    </message>
    <message>
        <source>确定将全部呼叫服务标记已读？</source>
        <translation>Mark all service calls as read?</translation>
    </message>
    <message>
        <source>清空已读消息</source>
        <translation>Clear read</translation>
    </message>
    <message>
        <source>清空消息</source>
        <translation>Empty msg</translation>
    </message>
    <message>
        <source>是否清空已读消息？</source>
        <translation>Clear the read messages?</translation>
    </message>
    <message>
        <source>房态控制</source>
        <translation>Controlling room</translation>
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
        <translation>Opened</translation>
    </message>
    <message>
        <source>锁房</source>
        <translation>Lock room</translation>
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
        <translation>Area, ascending</translation>
    </message>
    <message>
        <source>区域倒序</source>
        <translation>Area, descending</translation>
    </message>
    <message>
        <source>房型顺序</source>
        <translation>Room type, ascending</translation>
    </message>
    <message>
        <source>房型倒序</source>
        <translation>Room type, descending</translation>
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
        <translation>Sorted, click to change</translation>
    </message>
    <message>
        <source>全部筛选</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>已筛选，可点击修改</source>
        <translation>Filtered, click to change</translation>
    </message>
    <message>
        <source>缴费</source>
        <translation>Fee due</translation>
    </message>
</context>
<context>
    <name>RoomTile</name>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>锁房</source>
        <translation>Lock room</translation>
    </message>
    <message>
        <source>一直开</source>
        <translation>Always open</translation>
    </message>
    <message>
        <source>剩余</source>
        <translation>Left</translation>
    </message>
</context>
<context>
    <name>SendMessagePage</name>
    <message>
        <source>发
送
消
息</source>
        <translation>Send
Message</translation>
    </message>
    <message>
        <source>发送消息</source>
        <translation>Send messages</translation>
    </message>
    <message>
        <source>全选所有包房</source>
        <translation>Check all rooms</translation>
    </message>
    <message>
        <source>次数: </source>
        <translation>Times: </translation>
    </message>
    <message>
        <source>间隔: </source>
        <translation>Interval: </translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> S</translation>
    </message>
    <message>
        <source>开始: </source>
        <translation>Start: </translation>
    </message>
    <message>
        <source>结束: </source>
        <translation>End: </translation>
    </message>
    <message>
        <source>（建议间隔时间不低于%1秒）</source>
        <translation>(Suggested interval no lower than %1 seconds)</translation>
    </message>
    <message>
        <source>发送
即时消息</source>
        <translation>Send
Instant msg</translation>
    </message>
    <message>
        <source>发送
定时消息</source>
        <translation>Send a
timing msg</translation>
    </message>
    <message>
        <source>保存消息</source>
        <translation>Save msg</translation>
    </message>
    <message>
        <source>发送即时消息</source>
        <translation>Send Instant msg</translation>
    </message>
    <message>
        <source>发送消息不能为空</source>
        <translation>Unable to send empty messages!</translation>
    </message>
    <message>
        <source>消息已发送</source>
        <translation>The message has been sent!</translation>
    </message>
    <message>
        <source>请选择至少一个包房</source>
        <translation>Please choose at least one room!</translation>
    </message>
    <message>
        <source>发送定时消息</source>
        <translation>Send a timing msg</translation>
    </message>
    <message>
        <source>结束时间必须大于开始时间60秒以上</source>
        <translation>The end time must be greater than 60 seconds of the start time.</translation>
    </message>
    <message>
        <source>结束时间必须大于开始时间60秒</source>
        <translation>The end time must be greater than 60 seconds of the start time.</translation>
    </message>
</context>
<context>
    <name>SetRoomStatusDialog</name>
    <message>
        <source>房号:</source>
        <translation>Room: </translation>
    </message>
    <message>
        <source>区域 - </source>
        <translation>Area - </translation>
    </message>
    <message>
        <source>房型 - </source>
        <translation>Room type - </translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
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
        <translation>Code: </translation>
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
        <source>一直开</source>
        <translation>Always open</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>TunerDialog</name>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>是否应用到其他已选包房?</source>
        <translation>Apply to the other selected rooms?</translation>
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
        <source>发送音量</source>
        <translation>Sending Volume</translation>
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
        <source>确定撤销</source>
        <translation>Confirm revoke</translation>
    </message>
    <message>
        <source>撤销</source>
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
</TS>
