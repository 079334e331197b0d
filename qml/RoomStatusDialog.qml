import QtQuick 2.15

// The room menu of the messaging page's room list: commands to one room,
// or, when other rooms are selected, to them as well if the user agrees.
// The caller sets nIndex, strIp, oldRoomName and nVolume, then show(x, y)
// or showBeside(item) to open it left of the clicked item.
PopupDialog {
    id: root

    property int nIndex: -1
    property string strIp: ""
    property string oldRoomName: ""
    property int nVolume: 0
    readonly property var entries: [
        { label: QT_TR_NOOP("开房"), name: "menuOpenRoom" },
        { label: QT_TR_NOOP("调节音量"), name: "menuVolume" },
        { label: QT_TR_NOOP("禁用串烧"), name: "menuDisableDisco" },
        { label: QT_TR_NOOP("启用串烧"), name: "menuEnableDisco" },
        { label: QT_TR_NOOP("重启"), name: "menuReboot" },
        { label: QT_TR_NOOP("关机"), name: "menuShutdown" },
        { label: QT_TR_NOOP("修改包房名称"), name: "menuRoomName" }
    ]

    function show(x, y) {
        xValue = x === undefined ? xValue : x
        yValue = y === undefined ? yValue : y
        showIn(1)
    }

    // Opens the menu to the left of item (the room's "..." link), level with
    // it where the menu fits on screen and moved up where it does not, so
    // that no entry ever lies under the point that was clicked.
    function showBeside(item) {
        var at = item.mapToItem(root, 0, 0)
        var x = Math.max(0, at.x - pageWidth - 10)
        var y = Math.max(0, Math.min(at.y, height - pageHeight))
        show(x, y)
    }

    // Other rooms than this one are selected in the room list.
    function othersSelected(index) {
        var count = messager.selectStbCount()
        return count > 1 || (count === 1 && !messager.isChecked(index))
    }

    // Sends strType to the room at index, asking first whether the other
    // selected rooms get it too.
    function operate(index, strType, content, ip) {
        if (othersSelected(index)) {
            applyQuestion.ask(index, strType, content, ip)
        } else {
            messager.modifyStbParam(index, strType, content, ip, false)
        }
        hide()
    }

    function choose(n) {
        switch (n) {
        case 0:
            operate(nIndex, "openRoom", "", strIp)
            break
        case 1:
            hide()
            var tuner = dlgTuner.make()
            tuner.nIndex = nIndex
            tuner.strIp = strIp
            tuner.nVolume = nVolume
            tuner.show()
            break
        case 2:
            operate(nIndex, "disableDiscoSongs", "1", strIp)
            break
        case 3:
            operate(nIndex, "disableDiscoSongs", "0", strIp)
            break
        case 4:
            hide()
            destructiveQuestion.ask(nIndex, "reboot", strIp, oldRoomName)
            break
        case 5:
            hide()
            destructiveQuestion.ask(nIndex, "shutdown", strIp, oldRoomName)
            break
        case 6:
            hide()
            var naming = dlgModifyRoomName.make()
            naming.nIndex = nIndex
            naming.strIp = strIp
            naming.setName(oldRoomName)
            naming.show()
            break
        }
    }

    color: "transparent"
    pageCurrentName: 1
    pageWidth: menuColumn.width + 2
    pageHeight: menuColumn.height + 2

    // Reboot and shut down cannot be undone: they are carried out only after
    // "确定" (then, with other rooms selected, the question below follows).
    QuestionHandler {
        id: destructiveQuestion

        property int index: -1
        property string type: ""
        property string ip: ""

        function ask(nIdx, strType, strAddr, strName) {
            index = nIdx
            type = strType
            ip = strAddr
            var reboot = strType === "reboot"
            var text = reboot ? qsTr("%1 的机顶盒将重新启动。") : qsTr("%1 的机顶盒将关机，之后须到包房里重新打开电源。")
            mainForm.askToAct((reboot ? qsTr("重启机顶盒？") : qsTr("关闭机顶盒？"))
                              + messager.emptyString,
                              text.arg(strName) + messager.emptyString, destructiveQuestion,
                              (reboot ? qsTr("重启") : qsTr("关机")) + messager.emptyString, true)
        }

        function onOk() {
            // after the box has gone, so that a double click on "确定"
            // never answers the question that may follow
            afterConfirm.start()
        }
    }

    Timer {
        id: afterConfirm

        interval: 300
        onTriggered: root.operate(destructiveQuestion.index, destructiveQuestion.type, "",
                                  destructiveQuestion.ip)
    }

    // Asks "对其他已选包房也执行此操作吗？" with 是 / 否 / 取消; 是 applies the
    // command to the selected rooms too, 否 to this room only, 取消 (or
    // closing the box) does nothing.
    QuestionHandler {
        id: applyQuestion

        property int index: -1
        property string type: ""
        property string content: ""
        property string ip: ""

        function ask(nIdx, strType, strContent, strAddr) {
            index = nIdx
            type = strType
            content = strContent
            ip = strAddr
            mainForm.showTipMsg(qsTr("应用到其他包房？") + messager.emptyString,
                                qsTr("对其他已选包房也执行此操作吗？") + messager.emptyString,
                                applyQuestion, "QuestionBoxEx")
            dlgQuestionBox.item.setButtonName(qsTr("是") + messager.emptyString,
                                         qsTr("取消") + messager.emptyString)
        }

        function onOk() {
            messager.modifyStbParam(index, type, content, ip, true)
        }

        function onNo() {
            messager.modifyStbParam(index, type, content, ip, false)
        }
    }

    Rectangle {
        x: root.xValue
        y: root.yValue
        width: root.pageWidth
        height: root.pageHeight
        color: "#ffffff"
        border.width: 1
        border.color: "#1f5fdb"

        Column {
            id: menuColumn

            x: 1
            y: 1

            Repeater {
                model: root.entries

                RectButton {
                    objectName: modelData.name
                    width: 98
                    height: 30
                    rectColor: "#ffffff"
                    enterColor: "#e6eefc"
                    exitColor: "#ffffff"
                    textColor: "#333333"
                    text: qsTr(modelData.label) + messager.emptyString
                    textSize: 14
                    onClicked: root.choose(index)
                }
            }
        }
    }
}
