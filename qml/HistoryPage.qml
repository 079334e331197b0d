import QtQuick 2.15
import QtQuick.Controls 2.15

// The shift history of one business day (from history.businessDayStartHour
// to the same hour the next day): a summary row, a timeline per room (open,
// locked and offline bands, marks for calls, fire alarms across all rows;
// the pointer shows the time and the room's state, a click on a room's name
// shows that room's calls and events only), the calls per hour over the
// hours with activity with the median and 90th-percentile waiting times and
// the rooms open, the longest waits or the floor staff's take and finish
// times, and a table: one row per call (ordered by a click on a column
// head) or the day's events, newest first, filtered by room, kind and a
// search text. The day chooser starts at the business day under way; the
// export writes the business day or the calendar day as CSV.
FadePage {
    id: root

    // Hours are drawn from this x on in every timeline row.
    readonly property int nameWidth: 96
    readonly property color accent: "#1f5fdb"
    readonly property color lockedColor: "#f5a623"
    readonly property color offlineColor: "#c8c8c8"
    readonly property color callColor: "#ed5c48"
    readonly property color alarmColor: "#ff3710"
    readonly property color openLineColor: "#2e9d5b"
    property bool opened: false
    // the table shows one row per call, or every event of the day
    property bool showCalls: true
    // the right-hand panel below the chart: the longest waits or the phones
    property bool showStaff: false
    // (for the screenshot scenes)
    readonly property QtObject callModel: history.calls
    readonly property var kindLabels: ({
        "room_open": QT_TR_NOOP("开房"),
        "room_lock": QT_TR_NOOP("锁房"),
        "room_timed_lock_fired": QT_TR_NOOP("定时锁房"),
        "room_rename": QT_TR_NOOP("包房改名"),
        "room_volume": QT_TR_NOOP("调节音量"),
        "room_reboot": QT_TR_NOOP("重启机顶盒"),
        "room_shutdown": QT_TR_NOOP("关闭机顶盒"),
        "room_dj_on": QT_TR_NOOP("启用串烧"),
        "room_dj_off": QT_TR_NOOP("禁用串烧"),
        "room_online": QT_TR_NOOP("上线"),
        "room_offline": QT_TR_NOOP("离线"),
        "room_reported_state": QT_TR_NOOP("房态纠正"),
        "call": QT_TR_NOOP("呼叫服务"),
        "call_read": QT_TR_NOOP("呼叫已读"),
        "call_taken": QT_TR_NOOP("手机接单"),
        "call_done": QT_TR_NOOP("手机完成"),
        "call_cancelled": QT_TR_NOOP("取消呼叫"),
        "fee_due": QT_TR_NOOP("版权费待缴"),
        "fee_paid": QT_TR_NOOP("版权费已缴"),
        "fire_alarm_start": QT_TR_NOOP("发布火警"),
        "fire_alarm_stop": QT_TR_NOOP("解除火警"),
        "message_sent": QT_TR_NOOP("发送消息"),
        "message_saved": QT_TR_NOOP("保存消息"),
        "message_removed": QT_TR_NOOP("删除消息"),
        "stb_crash": QT_TR_NOOP("机顶盒崩溃"),
        "login": QT_TR_NOOP("登录"),
        "login_failed": QT_TR_NOOP("登录失败"),
        "events_dropped": QT_TR_NOOP("记录丢弃")
    })

    function kindText(kind) {
        var label = kindLabels[kind]
        return (label ? qsTr(label) : kind) + messager.emptyString
    }

    function openDay(day) {
        opened = true
        history.openDay(day)
    }

    // a click on a room's name in the timeline: the tables show that room
    // (a second click shows every room again)
    function toggleRoom(account) {
        var index = 0
        if (history.filterAccount !== account) {
            for (var i = 1; i < roomCombo.model.length; ++i)
                if (roomCombo.model[i].account === account)
                    index = i
        }
        roomCombo.currentIndex = index
        // a room that only called is not among the choices
        applyRoomFilter(history.filterAccount !== account ? account : -1)
    }

    // the state of a room's line at a time of the day
    function stateAt(line, seconds) {
        var bands = line.bands
        for (var i = 0; i < bands.length; ++i)
            if (bands[i].from <= seconds && seconds < bands[i].to)
                return bands[i].state
        return "unknown"
    }

    function stateText(state) {
        return (state === "open" ? qsTr("已开") : state === "locked" ? qsTr("已锁房")
                : state === "offline" ? qsTr("离线") : qsTr("状态不明")) + messager.emptyString
    }

    function applyFilter() {
        applyRoomFilter(roomCombo.currentIndex > 0
                        ? roomCombo.model[roomCombo.currentIndex].account : -1)
    }

    function applyRoomFilter(room) {
        var kind = kindCombo.currentIndex > 0 ? history.kinds[kindCombo.currentIndex - 1] : ""
        history.setFilter(room, kind, searchInput.text)
    }

    // the local time ("hh:mm") at a time of the day shown
    function clock(seconds) {
        return history.clockText(seconds)
    }

    // the clock hour h as the span "21:00–22:00"
    function hourSpan(h) {
        function two(n) { return (n < 10 ? "0" : "") + n }
        return two(h) + ":00–" + two((h + 1) % 24) + ":00"
    }

    // the summary row: calls, median wait, longest wait with its room,
    // busiest hour, most rooms open at once
    function summaryText() {
        var parts = [qsTr("呼叫 %1 次").arg(history.callCount)]
        if (history.waitCount > 0) {
            parts.push(qsTr("等待中位数 %1").arg(waitText(history.medianWait)))
            parts.push(qsTr("最长等待 %1（%2）").arg(waitText(history.longestWait))
                       .arg(history.longestWaitRoom))
        }
        if (history.busiestHour >= 0)
            parts.push(qsTr("最忙时段 %1").arg(hourSpan(history.busiestHour)))
        parts.push(qsTr("最多同时开房 %1 间").arg(history.peakRoomsOpen))
        return parts.join("   ·   ") + messager.emptyString
    }

    // the hours of the day (places from the start hour) that had calls or
    // open rooms: the charts span these only
    function activeSpan() {
        var calls = history.callsPerHour
        var open = history.roomsOpenPerHour
        var first = -1, last = -1
        for (var n = 0; n < 24; ++n) {
            var h = (n + history.businessDayStartHour) % 24
            if ((calls[h] || 0) > 0 || (open[h] || 0) > 0) {
                if (first < 0)
                    first = n
                last = n
            }
        }
        return first < 0 ? { first: 0, count: 24 } : { first: first, count: last - first + 1 }
    }

    // A call from a guest's phone is stored as "guest phone: <request>".
    function requestText(text) {
        var marker = "guest phone: "
        var plain = text.replace(/[\r\n]+/g, " ")
        if (plain.indexOf(marker) !== 0)
            return plain
        return qsTr("客人手机：") + messager.emptyString + plain.substring(marker.length)
    }

    function waitText(seconds) {
        if (seconds < 60)
            return Math.round(seconds) + qsTr("秒") + messager.emptyString
        return (seconds / 60).toFixed(1) + qsTr("分钟") + messager.emptyString
    }

    onVisibleChanged: {
        if (visible && !opened)
            openDay(history.today())
    }

    Connections {
        target: history

        function onDayLoaded() {
            if (history.filterAccount < 0)
                roomCombo.currentIndex = 0
            timelineCanvasOverlay.requestPaint()
            hourChart.requestPaint()
        }

        function onRoomsChanged() {
            timelineCanvasOverlay.requestPaint()
        }

        function onExported(ok, path, error) {
            mainForm.showTipMsg(qsTr("导出记录") + messager.emptyString,
                                ok ? qsTr("已导出到 ") + messager.emptyString + path
                                   : qsTr("导出失败：") + messager.emptyString + error,
                                null, "MessageBox")
        }
    }

    // ---- the day chooser and the export
    Row {
        id: toolbar

        x: 20
        y: 18
        spacing: 10

        RectButton {
            objectName: "historyPrevDay"
            width: 40
            height: 32
            rectRadius: 3
            text: "<"
            textSize: 16
            onClicked: root.openDay(history.addDays(history.day, -1))
        }

        Rectangle {
            width: 130
            height: 32
            radius: 3
            color: "#ffffff"
            border.width: 1
            border.color: root.accent

            Text {
                objectName: "historyDayText"
                anchors.centerIn: parent
                text: history.day
                font.pixelSize: 16
                color: root.accent
            }
        }

        RectButton {
            objectName: "historyNextDay"
            width: 40
            height: 32
            rectRadius: 3
            text: ">"
            textSize: 16
            onClicked: root.openDay(history.addDays(history.day, 1))
        }

        RectButton {
            objectName: "historyToday"
            width: Math.max(70, textWidth + 24)
            height: 32
            rectRadius: 3
            text: qsTr("今天") + messager.emptyString
            textSize: 15
            onClicked: root.openDay(history.today())
        }

        Text {
            objectName: "historySummary"
            height: 32
            leftPadding: 14
            verticalAlignment: Text.AlignVCenter
            text: history.error !== "" ? qsTr("记录无法打开：%1").arg(history.error)
                                         + messager.emptyString
                  : !history.enabled ? qsTr("记录已关闭") + messager.emptyString
                  : history.loading ? qsTr("正在读取…") + messager.emptyString
                  : qsTr("营业日 %1 起，共 %2 条记录").arg(root.clock(0)).arg(history.eventCount)
                    + messager.emptyString
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: history.error !== "" ? "#ff3710" : "#333333"
        }
    }

    RectButton {
        objectName: "historyExport"
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: 18
        width: Math.max(90, textWidth + 28)
        height: 32
        rectRadius: 3
        text: qsTr("导出") + messager.emptyString
        textSize: 15
        onClicked: exportMenu.popup(width - exportMenu.width, height + 2)

        // the business day shown, or the calendar day of its date
        Menu {
            id: exportMenu

            objectName: "historyExportMenu"

            MenuItem {
                objectName: "historyExportBusinessDay"
                text: qsTr("营业日 %1（%2 起 24 小时）").arg(history.day).arg(root.clock(0))
                      + messager.emptyString
                onTriggered: history.exportDay(true)
            }

            MenuItem {
                objectName: "historyExportCalendarDay"
                text: qsTr("自然日 %1（0:00–24:00）").arg(history.day) + messager.emptyString
                onTriggered: history.exportDay(false)
            }
        }
    }

    // ---- the day at a glance
    Text {
        id: daySummary

        objectName: "historyDaySummary"
        x: 24
        y: 60
        width: parent.width - 48
        height: 24
        verticalAlignment: Text.AlignVCenter
        visible: history.enabled && !history.loading
        // carries a room name from the network
        text: root.summaryText()
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 15
        font.bold: true
        color: "#333333"
    }

    // ---- the timeline
    Rectangle {
        id: timelinePanel

        objectName: "historyTimeline"
        x: 20
        y: 92
        width: parent.width * 0.6 - 30
        // grows with the window (every room of a big venue at 1920 × 1080),
        // leaving the table at least 300 px
        height: Math.max(230, parent.height - y - 82 - 14 - 300)
        radius: 4
        color: "#ffffff"

        Text {
            x: 12
            y: 8
            text: qsTr("包房时间线") + messager.emptyString
            font.pixelSize: 15
            font.bold: true
            color: "#333333"
        }

        // legend
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            y: 10
            spacing: 12

            Repeater {
                model: [
                    { label: QT_TR_NOOP("已开"), color: root.accent, mark: false },
                    { label: QT_TR_NOOP("已锁房"), color: root.lockedColor, mark: false },
                    { label: QT_TR_NOOP("离线"), color: root.offlineColor, mark: false },
                    { label: QT_TR_NOOP("呼叫"), color: root.callColor, mark: true },
                    { label: QT_TR_NOOP("火警"), color: root.alarmColor, mark: true }
                ]

                Row {
                    spacing: 4

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: modelData.mark ? 3 : 14
                        height: modelData.mark ? 12 : 8
                        color: modelData.color
                    }

                    Text {
                        text: qsTr(modelData.label) + messager.emptyString
                        font.pixelSize: 12
                        color: "#555555"
                    }
                }
            }
        }

        // hour axis
        Item {
            id: axis

            x: root.nameWidth + 12
            y: 32
            width: timelinePanel.width - x - 14
            height: 16

            Repeater {
                model: 9

                Text {
                    x: index * axis.width / 8 - width / 2
                    text: root.clock(Math.round(index * history.dayLength / 8))
                    font.pixelSize: 11
                    color: "#888888"
                }
            }
        }

        ListView {
            id: timelineList

            // the rows share the panel's height (a few rooms get broad
            // lines on a large screen); many rooms scroll at 20 px a row
            readonly property int rowHeight: Math.max(20, Math.min(32, Math.floor(
                height / Math.max(1, count))))

            objectName: "historyTimelineList"
            x: 12
            y: 50
            width: parent.width - 26
            height: parent.height - y - 8
            clip: true
            model: history.rooms
            boundsBehavior: Flickable.StopAtBounds

            delegate: Item {
                id: row

                readonly property var line: modelData

                objectName: "historyRow_" + modelData.account
                width: timelineList.width
                height: timelineList.rowHeight

                // a click filters the tables to this room; again shows them all
                Text {
                    readonly property bool filtered: history.filterAccount === row.line.account

                    objectName: "historyRoomName_" + row.line.account
                    width: root.nameWidth - 6
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    text: row.line.room !== "" ? row.line.room : String(row.line.account)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: row.height >= 28 ? 14 : 12
                    font.bold: filtered
                    font.underline: nameArea.containsMouse || filtered
                    color: filtered ? root.accent : "#333333"

                    MouseArea {
                        id: nameArea

                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.toggleRoom(row.line.account)
                    }
                }

                Canvas {
                    id: rowCanvas

                    x: root.nameWidth
                    width: axis.width
                    height: parent.height
                    onAvailableChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.clearRect(0, 0, width, height)
                        ctx.fillStyle = "#f2f2f2"
                        ctx.fillRect(0, 5, width, height - 10)
                        var scale = width / history.dayLength
                        var bands = row.line.bands
                        for (var i = 0; i < bands.length; ++i) {
                            var b = bands[i]
                            ctx.fillStyle = b.state === "open" ? root.accent
                                          : b.state === "locked" ? root.lockedColor
                                          : root.offlineColor
                            ctx.fillRect(b.from * scale, 5, Math.max(1, (b.to - b.from) * scale),
                                         height - 10)
                        }
                        var calls = row.line.calls
                        ctx.fillStyle = root.callColor
                        for (var j = 0; j < calls.length; ++j) {
                            var c = calls[j]
                            var x = (c.at + 300) * scale
                            ctx.fillRect(x - 1, 1, Math.min(3, 1 + c.count), height - 2)
                        }
                    }

                    // the time and the room's state under the pointer
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onPositionChanged: {
                            var seconds = Math.max(0, Math.min(history.dayLength - 1,
                                Math.floor(mouse.x / width * history.dayLength)))
                            var p = mapToItem(timelinePanel, mouse.x, mouse.y)
                            timelineTip.show(p.x, p.y, (row.line.room !== "" ? row.line.room
                                                        : String(row.line.account))
                                             + "  " + root.clock(seconds) + "  "
                                             + (seconds < history.dayEnd
                                                ? root.stateText(root.stateAt(row.line, seconds))
                                                : ""))
                        }
                        onExited: timelineTip.visible = false
                    }
                }
            }
        }

        // fire alarms across every row
        Canvas {
            id: timelineCanvasOverlay

            x: timelineList.x + root.nameWidth
            y: timelineList.y - 4
            width: axis.width
            height: timelineList.height + 4
            onAvailableChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                var scale = width / history.dayLength
                var alarms = history.alarms
                for (var i = 0; i < alarms.length; ++i) {
                    var a = alarms[i]
                    var w = Math.max(2, (a.to - a.from) * scale)
                    ctx.fillStyle = "rgba(255, 55, 16, 0.25)"
                    ctx.fillRect(a.from * scale, 0, w, height)
                    ctx.fillStyle = root.alarmColor
                    ctx.fillRect(a.from * scale, 0, 2, height)
                }
                if (history.dayEnd < history.dayLength && history.dayEnd > 0) {
                    ctx.fillStyle = "#999999"
                    ctx.fillRect(history.dayEnd * scale, 0, 1, height)
                }
            }
        }

        Rectangle {
            id: timelineTip

            function show(px, py, text) {
                tipText.text = text
                x = Math.max(4, Math.min(timelinePanel.width - width - 4, px + 12))
                y = py + 16 + height < timelinePanel.height ? py + 16 : py - height - 6
                visible = true
            }

            objectName: "historyTimelineTip"
            visible: false
            z: 2
            width: tipText.implicitWidth + 16
            height: tipText.implicitHeight + 8
            radius: 3
            color: "#333333"
            opacity: 0.92

            Text {
                id: tipText

                anchors.centerIn: parent
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#ffffff"
            }
        }

        Text {
            anchors.centerIn: timelineList
            visible: timelineList.count === 0 && !history.loading
            text: qsTr("这一天没有包房记录") + messager.emptyString
            font.pixelSize: 14
            color: "#999999"
        }
    }

    // ---- calls per hour and waiting times
    Rectangle {
        id: chartPanel

        objectName: "historyChart"
        anchors.left: timelinePanel.right
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: timelinePanel.y
        height: timelinePanel.height
        radius: 4
        color: "#ffffff"

        Text {
            x: 12
            y: 8
            text: qsTr("每小时呼叫") + messager.emptyString
            font.pixelSize: 15
            font.bold: true
            color: "#333333"
        }

        Text {
            objectName: "historyWaitText"
            x: 12
            y: 32
            width: parent.width - 24
            wrapMode: Text.WordWrap
            text: history.waitCount === 0
                  ? qsTr("没有已读的呼叫") + messager.emptyString
                  : qsTr("等待时间：中位数 %1，90%分位 %2（%3 次）").arg(root.waitText(history.medianWait))
                    .arg(root.waitText(history.p90Wait)).arg(history.waitCount) + messager.emptyString
            font.pixelSize: 13
            color: "#555555"
        }

        Row {
            x: 12
            y: 54
            spacing: 12

            Repeater {
                model: [
                    { label: QT_TR_NOOP("呼叫数"), color: root.accent, line: false },
                    { label: QT_TR_NOOP("等待中位数"), color: root.lockedColor, line: true },
                    { label: QT_TR_NOOP("等待90%分位"), color: root.callColor, line: true },
                    { label: QT_TR_NOOP("开房数"), color: root.openLineColor, line: true }
                ]

                Row {
                    spacing: 4

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: modelData.line ? 3 : 8
                        color: modelData.color
                    }

                    Text {
                        text: qsTr(modelData.label) + messager.emptyString
                        font.pixelSize: 12
                        color: "#555555"
                    }
                }
            }
        }

        Canvas {
            id: hourChart

            readonly property var span: root.activeSpan()

            objectName: "historyHourChart"
            x: 48
            y: 78
            width: parent.width - 124
            height: parent.height - y - 40
            onAvailableChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                var calls = history.callsPerHour
                var medians = history.medianPerHour
                var p90s = history.p90PerHour
                var open = history.roomsOpenPerHour
                var maxCalls = 1, maxWait = 1, maxOpen = 1
                for (var i = 0; i < 24; ++i) {
                    maxCalls = Math.max(maxCalls, calls[i] || 0)
                    maxWait = Math.max(maxWait, p90s[i] || 0)
                    maxOpen = Math.max(maxOpen, open[i] || 0)
                }
                // only the hours from the first with activity to the last
                var first = span.first
                var count = span.count
                var slot = width / count
                function hourAt(n) { return (n + first + history.businessDayStartHour) % 24 }
                ctx.strokeStyle = "#e6e6e6"
                ctx.lineWidth = 1
                for (var g = 0; g <= 4; ++g) {
                    ctx.beginPath()
                    ctx.moveTo(0, height * g / 4 + 0.5)
                    ctx.lineTo(width, height * g / 4 + 0.5)
                    ctx.stroke()
                }
                ctx.fillStyle = root.accent
                for (var n = 0; n < count; ++n) {
                    var bh = (calls[hourAt(n)] || 0) / maxCalls * height
                    ctx.fillRect(n * slot + slot * 0.15, height - bh, slot * 0.7, bh)
                }
                // each bar's count, inside its top (above it when too short)
                ctx.font = "10px sans-serif"
                ctx.textAlign = "center"
                for (var b = 0; b < count; ++b) {
                    var c = calls[hourAt(b)] || 0
                    if (c <= 0)
                        continue
                    var top = height - c / maxCalls * height
                    ctx.fillStyle = top > height - 14 ? root.accent : "#ffffff"
                    ctx.fillText(String(c), b * slot + slot / 2, top > height - 14 ? top - 3 : top + 11)
                }
                // waiting times and rooms open as lines, each on its own scale
                var lines = [[medians, root.lockedColor, maxWait, true],
                             [p90s, root.callColor, maxWait, true],
                             [open, root.openLineColor, maxOpen, false]]
                for (var l = 0; l < lines.length; ++l) {
                    var values = lines[l][0]
                    ctx.strokeStyle = lines[l][1]
                    ctx.lineWidth = 2
                    ctx.beginPath()
                    var started = false
                    for (var m = 0; m < count; ++m) {
                        var k = hourAt(m)
                        if ((lines[l][3] && !(calls[k] > 0)) || !(values[k] > 0)) {
                            started = false
                            continue
                        }
                        var px = m * slot + slot / 2
                        var py = height - values[k] / lines[l][2] * height
                        if (started)
                            ctx.lineTo(px, py)
                        else
                            ctx.moveTo(px, py)
                        started = true
                    }
                    ctx.stroke()
                }
            }
        }

        // the axes: calls per hour on the left, waiting and rooms open on
        // the right (their highest values), the clock hours below
        Text {
            anchors.right: hourChart.left
            anchors.rightMargin: 4
            y: hourChart.y - 6
            text: {
                var m = 1
                for (var i = 0; i < 24; ++i)
                    m = Math.max(m, history.callsPerHour[i] || 0)
                return m
            }
            font.pixelSize: 10
            color: root.accent
        }

        Text {
            anchors.right: hourChart.left
            anchors.rightMargin: 4
            y: hourChart.y + hourChart.height - 8
            text: "0"
            font.pixelSize: 10
            color: "#888888"
        }

        Text {
            objectName: "historyChartCallsAxis"
            x: 4
            y: hourChart.y + hourChart.height / 2 + width / 2
            transformOrigin: Item.TopLeft
            rotation: -90
            width: hourChart.height
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("呼叫次数") + messager.emptyString
            elide: Text.ElideRight
            font.pixelSize: 11
            color: root.accent
        }

        Column {
            anchors.left: hourChart.right
            anchors.leftMargin: 4
            y: hourChart.y - 6

            Text {
                text: {
                    var m = 1
                    for (var i = 0; i < 24; ++i)
                        m = Math.max(m, history.p90PerHour[i] || 0)
                    return root.waitText(m)
                }
                font.pixelSize: 10
                color: root.callColor
            }

            Text {
                text: {
                    var m = 1
                    for (var i = 0; i < 24; ++i)
                        m = Math.max(m, history.roomsOpenPerHour[i] || 0)
                    return qsTr("%1 间").arg(m) + messager.emptyString
                }
                font.pixelSize: 10
                color: root.openLineColor
            }
        }

        Text {
            objectName: "historyChartRightAxis"
            x: parent.width - 4
            y: hourChart.y + hourChart.height / 2 - width / 2
            transformOrigin: Item.TopLeft
            rotation: 90
            width: hourChart.height
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("等待时间 · 开房数") + messager.emptyString
            elide: Text.ElideRight
            font.pixelSize: 11
            color: "#555555"
        }

        Repeater {
            model: hourChart.span.count

            Text {
                // every hour while there is room for it, else every second or third
                readonly property int step: hourChart.width / hourChart.span.count >= 22 ? 1
                                            : hourChart.width / hourChart.span.count >= 11 ? 2 : 3

                visible: index % step === 0
                x: hourChart.x + (index + 0.5) * hourChart.width / hourChart.span.count - width / 2
                y: hourChart.y + hourChart.height + 3
                text: (index + hourChart.span.first + history.businessDayStartHour) % 24
                font.pixelSize: 11
                color: "#888888"
            }
        }

        Text {
            objectName: "historyChartHourAxis"
            anchors.horizontalCenter: hourChart.horizontalCenter
            y: hourChart.y + hourChart.height + 18
            text: qsTr("时（每格一小时）") + messager.emptyString
            font.pixelSize: 11
            color: "#888888"
        }
    }

    // ---- the day's events
    Rectangle {
        id: tablePanel

        objectName: "historyTable"
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.top: timelinePanel.bottom
        anchors.topMargin: 14
        width: timelinePanel.width
        // clear of the main form's quit button at the bottom right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 82
        radius: 4
        color: "#ffffff"

        Row {
            id: filters

            x: 12
            y: 8
            spacing: 10

            // one row per call, or every event
            Row {
                Repeater {
                    model: [
                        { label: QT_TR_NOOP("呼叫列表"), calls: true, name: "historyShowCalls" },
                        { label: QT_TR_NOOP("全部记录"), calls: false, name: "historyShowEvents" }
                    ]

                    RectButton {
                        objectName: modelData.name
                        width: Math.max(56, textWidth + 20)
                        height: 32
                        rectRadius: 3
                        text: qsTr(modelData.label) + messager.emptyString
                        textSize: 13
                        rectColor: root.showCalls === modelData.calls ? "#1f5fdb" : "#ffffff"
                        exitColor: rectColor
                        textColor: root.showCalls === modelData.calls ? "#ffffff" : "#1f5fdb"
                        borderWidth: 1
                        borderColor: "#1f5fdb"
                        onClicked: root.showCalls = modelData.calls
                    }
                }
            }

            ComboBoxEx {
                id: roomCombo

                objectName: "historyRoomFilter"
                width: 150
                height: 32
                font.pixelSize: 13
                textRole: "text"
                model: [{ account: -1, text: qsTr("全部包房") + messager.emptyString }]
                       .concat(history.roomChoices)
                onActivated: root.applyFilter()
            }

            ComboBoxEx {
                id: kindCombo

                objectName: "historyKindFilter"
                visible: !root.showCalls
                width: 150
                height: 32
                font.pixelSize: 13
                textRole: "text"
                model: {
                    var list = [{ text: qsTr("全部类型") + messager.emptyString }]
                    var kinds = history.kinds
                    for (var i = 0; i < kinds.length; ++i)
                        list.push({ text: root.kindText(kinds[i]) })
                    return list
                }
                onActivated: root.applyFilter()
            }

            Rectangle {
                // what the switch, the two filters and the count leave, at most 260
                visible: !root.showCalls
                width: Math.max(110, Math.min(260, tablePanel.width - 24 - roomCombo.width
                                                   - kindCombo.width - 4 * filters.spacing
                                                   - tableCount.implicitWidth - 150))
                height: 32
                radius: 3
                color: "#ffffff"
                border.width: 1
                border.color: searchInput.activeFocus ? root.accent : "#DCDFE6"

                TextInput {
                    id: searchInput

                    objectName: "historySearch"
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    verticalAlignment: TextInput.AlignVCenter
                    font.pixelSize: 13
                    clip: true
                    selectByMouse: true
                    maximumLength: 100
                    onTextEdited: searchDelay.restart()
                    onAccepted: root.applyFilter()
                }

                Text {
                    anchors.fill: searchInput
                    verticalAlignment: Text.AlignVCenter
                    visible: searchInput.text.length === 0
                    text: qsTr("搜索包房、内容") + messager.emptyString
                    font.pixelSize: 13
                    color: "#A8ABB2"
                }

                // the table follows the typing after a short pause
                Timer {
                    id: searchDelay

                    interval: 300
                    onTriggered: root.applyFilter()
                }
            }

            Text {
                id: tableCount

                objectName: "historyTableCount"
                height: 32
                verticalAlignment: Text.AlignVCenter
                text: (root.showCalls ? qsTr("%1 次呼叫").arg(history.calls.total)
                                      : qsTr("%1 条").arg(history.events.total))
                      + messager.emptyString
                font.pixelSize: 13
                color: "#555555"
            }
        }

        // column heads
        Rectangle {
            id: tableHead

            visible: !root.showCalls
            x: 12
            y: 48
            width: parent.width - 24
            height: 28
            color: "#eef3fd"

            Row {
                anchors.fill: parent
                anchors.leftMargin: 8

                Repeater {
                    model: [
                        { label: QT_TR_NOOP("时间"), width: 90 },
                        { label: QT_TR_NOOP("类型"), width: 130 },
                        { label: QT_TR_NOOP("包房"), width: 130 },
                        { label: QT_TR_NOOP("内容"), width: 400 }
                    ]

                    Text {
                        width: modelData.width
                        height: tableHead.height
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr(modelData.label) + messager.emptyString
                        font.pixelSize: 13
                        font.bold: true
                        color: "#333333"
                    }
                }
            }
        }

        ListView {
            id: eventList

            objectName: "historyEventList"
            visible: !root.showCalls
            x: 12
            anchors.top: tableHead.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: parent.width - 24
            clip: true
            model: history.events
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            delegate: Rectangle {
                objectName: "historyEvent" + index
                width: eventList.width
                height: 26
                color: index % 2 ? "#f7f9fc" : "#ffffff"

                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 8

                    Text {
                        width: 90
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: model.time
                        font.pixelSize: 13
                        color: "#555555"
                    }

                    Text {
                        width: 130
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: root.kindText(model.kind)
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: model.kind.indexOf("fire_alarm") === 0 || model.kind === "stb_crash"
                               ? root.alarmColor : "#333333"
                    }

                    Text {
                        width: 130
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: model.room
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: "#333333"
                    }

                    Text {
                        width: eventList.width - 358
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        // one line: line breaks of a message show as spaces; a
                        // read call shows how long the guest waited
                        text: model.kind === "call_read" && /^[0-9.]+$/.test(model.detail)
                              ? root.waitText(Number(model.detail))
                              : root.requestText(model.detail)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: "#333333"
                    }
                }
            }
        }

        Text {
            anchors.centerIn: eventList
            visible: root.showCalls ? callList.count === 0 : eventList.count === 0
            text: (root.showCalls ? qsTr("这一天没有呼叫") : qsTr("没有符合条件的记录"))
                  + messager.emptyString
            font.pixelSize: 14
            color: "#999999"
        }

        // one row per call; a click on a column head orders by it (again:
        // the other way round)
        Rectangle {
            id: callHead

            readonly property var columns: [
                { key: "calledAt", label: QT_TR_NOOP("呼叫时间"), width: 82 },
                { key: "room", label: QT_TR_NOOP("包房"), width: 96 },
                { key: "request", label: QT_TR_NOOP("呼叫内容"), width: -1 },
                { key: "taker", label: QT_TR_NOOP("接单人"), width: 84 },
                { key: "readAt", label: QT_TR_NOOP("已读时间"), width: 82 },
                { key: "waited", label: QT_TR_NOOP("等待"), width: 76 }
            ]
            readonly property int requestWidth: width - 8 - 82 - 96 - 84 - 82 - 76

            objectName: "historyCallHead"
            visible: root.showCalls
            x: 12
            y: 48
            width: parent.width - 24
            height: 28
            color: "#eef3fd"

            Row {
                anchors.fill: parent
                anchors.leftMargin: 8

                Repeater {
                    model: callHead.columns

                    Item {
                        readonly property bool sorted: history.calls.sortColumn === modelData.key

                        objectName: "historyCallSort_" + modelData.key
                        width: modelData.width < 0 ? callHead.requestWidth : modelData.width
                        height: callHead.height

                        Text {
                            width: parent.width - 4
                            height: parent.height
                            verticalAlignment: Text.AlignVCenter
                            text: qsTr(modelData.label) + messager.emptyString
                                  + (parent.sorted ? (history.calls.descending ? " ▼" : " ▲") : "")
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            font.bold: true
                            color: parent.sorted ? root.accent : "#333333"
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: history.sortCalls(modelData.key)
                        }
                    }
                }
            }
        }

        ListView {
            id: callList

            objectName: "historyCallList"
            visible: root.showCalls
            x: 12
            anchors.top: callHead.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: parent.width - 24
            clip: true
            model: history.calls
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }

            delegate: Rectangle {
                objectName: "historyCall" + index
                width: callList.width
                height: 26
                color: index % 2 ? "#f7f9fc" : "#ffffff"

                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 8

                    Text {
                        width: 82
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: model.calledAt
                        font.pixelSize: 13
                        color: "#555555"
                    }

                    Text {
                        width: 96
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: model.room
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: "#333333"
                    }

                    Text {
                        width: callHead.requestWidth
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: root.requestText(model.request)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: "#333333"
                    }

                    Text {
                        width: 84
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: model.taker
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: "#333333"
                    }

                    Text {
                        width: 82
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: model.readAt !== "" ? model.readAt
                              : model.cancelled ? qsTr("已取消") + messager.emptyString
                              : qsTr("未读") + messager.emptyString
                        font.pixelSize: 13
                        color: model.readAt !== "" ? "#555555" : "#999999"
                    }

                    Text {
                        width: 76
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: model.waited >= 0 ? root.waitText(model.waited) : "—"
                        font.pixelSize: 13
                        color: model.waited >= 300 ? root.callColor : "#333333"
                    }
                }
            }
        }
    }

    // ---- the longest waits of the day
    Rectangle {
        id: waitsPanel

        readonly property var columns: [
            { label: QT_TR_NOOP("包房"), width: 90 },
            { label: QT_TR_NOOP("呼叫内容"), width: -1 },
            { label: QT_TR_NOOP("呼叫时间"), width: 78 },
            { label: QT_TR_NOOP("等待"), width: 72 }
        ]
        readonly property int requestWidth: width - 24 - 8 - 90 - 78 - 72

        objectName: "historyLongestWaits"
        anchors.left: tablePanel.right
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.top: tablePanel.top
        anchors.bottom: tablePanel.bottom
        radius: 4
        color: "#ffffff"

        // the longest waits, or the calls the floor staff took on their phones
        Row {
            x: 12
            y: 8
            spacing: 18

            Repeater {
                model: [
                    { label: QT_TR_NOOP("最长等待"), staff: false, name: "historyShowWaits" },
                    { label: QT_TR_NOOP("员工接单"), staff: true, name: "historyShowStaff" }
                ]

                Text {
                    objectName: modelData.name
                    height: 32
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr(modelData.label) + messager.emptyString
                    font.pixelSize: 15
                    font.bold: true
                    font.underline: root.showStaff === modelData.staff
                    color: root.showStaff === modelData.staff ? "#333333" : root.accent

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.showStaff = modelData.staff
                    }
                }
            }
        }

        Rectangle {
            id: waitsHead

            visible: !root.showStaff
            x: 12
            y: 48
            width: parent.width - 24
            height: 28
            color: "#eef3fd"

            Row {
                anchors.fill: parent
                anchors.leftMargin: 8

                Repeater {
                    model: waitsPanel.columns

                    Text {
                        width: modelData.width < 0 ? waitsPanel.requestWidth : modelData.width
                        height: waitsHead.height
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr(modelData.label) + messager.emptyString
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.bold: true
                        color: "#333333"
                    }
                }
            }
        }

        ListView {
            id: waitsList

            objectName: "historyLongestWaitsList"
            visible: !root.showStaff
            x: 12
            anchors.top: waitsHead.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: parent.width - 24
            clip: true
            model: history.longestWaits
            boundsBehavior: Flickable.StopAtBounds

            delegate: Rectangle {
                objectName: "historyLongWait" + index
                width: waitsList.width
                height: 26
                color: index % 2 ? "#f7f9fc" : "#ffffff"

                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 8

                    Text {
                        width: 90
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: modelData.room
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: "#333333"
                    }

                    Text {
                        width: waitsPanel.requestWidth
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: root.requestText(modelData.request)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: "#333333"
                    }

                    Text {
                        width: 78
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: modelData.calledAt
                        font.pixelSize: 13
                        color: "#555555"
                    }

                    Text {
                        width: 72
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: root.waitText(modelData.waited)
                        font.pixelSize: 13
                        font.bold: index === 0
                        color: modelData.waited >= 300 ? root.callColor : "#333333"
                    }
                }
            }
        }

        Text {
            anchors.centerIn: waitsList
            visible: !root.showStaff && waitsList.count === 0
            text: qsTr("没有已读的呼叫") + messager.emptyString
            font.pixelSize: 14
            color: "#999999"
        }

        // per phone and for everybody: calls taken, and the median and 90th
        // percentile of the time from the call to the take and to done
        Rectangle {
            id: staffHead

            readonly property int numberWidth: Math.max(70, (width - 8 - 96 - 50) / 2)

            visible: root.showStaff
            x: 12
            y: 44
            width: parent.width - 24
            height: 36
            color: "#eef3fd"

            Row {
                anchors.fill: parent
                anchors.leftMargin: 8

                // the times: a title over "median / 90%"
                Repeater {
                    model: [
                        { label: QT_TR_NOOP("员工"), width: 96, times: false },
                        { label: QT_TR_NOOP("接单数"), width: 50, times: false },
                        { label: QT_TR_NOOP("接单用时"), width: -1, times: true },
                        { label: QT_TR_NOOP("完成用时"), width: -1, times: true }
                    ]

                    Column {
                        width: modelData.width < 0 ? staffHead.numberWidth : modelData.width
                        anchors.verticalCenter: parent.verticalCenter

                        Text {
                            width: parent.width - 4
                            text: qsTr(modelData.label) + messager.emptyString
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            font.bold: true
                            color: "#333333"
                        }

                        Text {
                            visible: modelData.times
                            width: parent.width - 4
                            text: qsTr("中位 / 90%") + messager.emptyString
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: "#555555"
                        }
                    }
                }
            }
        }

        // a row per phone; everybody's row stays in sight below them
        ListView {
            id: staffList

            objectName: "historyStaffList"
            visible: root.showStaff
            x: 12
            anchors.top: staffHead.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: parent.width - 24
            clip: true
            model: history.staff.slice(0, Math.max(0, history.staff.length - 1))
            boundsBehavior: Flickable.StopAtBounds
            footerPositioning: ListView.OverlayFooter
            footer: history.staff.length > 0 ? staffRow : null

            delegate: staffRow
        }

        Component {
            id: staffRow

            Rectangle {
                // the delegate's row, or everybody's (the footer)
                // (a moment without figures while the day changes)
                readonly property var figures: (typeof modelData !== "undefined"
                                                ? modelData
                                                : history.staff[history.staff.length - 1])
                                               || ({ who: "", taken: 0, takeMedian: 0, takeP90: 0,
                                                     finished: 0, doneMedian: 0, doneP90: 0 })
                readonly property bool everybody: figures.who === ""
                readonly property int row: typeof index !== "undefined" ? index : -1

                objectName: everybody ? "historyStaffAll" : "historyStaff" + row
                z: everybody ? 2 : 1
                width: staffList.width
                height: 26
                color: everybody ? "#eef3fd" : row % 2 ? "#f7f9fc" : "#ffffff"

                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 8

                    Text {
                        width: 96
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: parent.parent.everybody ? qsTr("全部") + messager.emptyString
                                                      : parent.parent.figures.who
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.bold: parent.parent.everybody
                        color: "#333333"
                    }

                    Text {
                        width: 50
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: parent.parent.figures.taken
                        font.pixelSize: 13
                        font.bold: parent.parent.everybody
                        color: "#333333"
                    }

                    Text {
                        width: staffHead.numberWidth
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: root.waitText(parent.parent.figures.takeMedian) + " / "
                              + root.waitText(parent.parent.figures.takeP90)
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.bold: parent.parent.everybody
                        color: "#333333"
                    }

                    Text {
                        width: staffHead.numberWidth
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: parent.parent.figures.finished > 0
                              ? root.waitText(parent.parent.figures.doneMedian) + " / "
                                + root.waitText(parent.parent.figures.doneP90)
                              : "—"
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.bold: parent.parent.everybody
                        color: "#333333"
                    }
                }
            }
        }

        Text {
            anchors.centerIn: staffList
            width: staffList.width - 20
            visible: root.showStaff && history.staff.length === 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("这一天没有员工用手机接单") + messager.emptyString
            font.pixelSize: 14
            color: "#999999"
        }
    }
}
