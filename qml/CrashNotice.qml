import QtQuick 2.15

// STB crash notices: a small non-modal note at the bottom right that takes
// no clicks outside itself. Notices arriving while it is shown are collapsed
// into it with a count; it names the latest STB, and a click on it opens the
// debug monitor on that STB. The cross dismisses it.
Rectangle {
    id: root

    property int count: 0
    property string strIp: ""
    property string strMsg: ""

    // a click on the note (not on its cross)
    signal activated(string strIp)

    function add(ip, msg) {
        strIp = ip
        strMsg = msg
        count = count + 1
    }

    function dismiss() {
        count = 0
    }

    visible: count > 0
    width: 330
    height: 86
    radius: 6
    color: "#fff4e5"
    border.width: 1
    border.color: "#e6a23c"

    MouseArea {
        objectName: "crashNoticeArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            var ip = root.strIp
            root.dismiss()
            root.activated(ip)
        }
    }

    Image {
        id: warning

        x: 12
        y: 12
        width: 28
        height: 28
        fillMode: Image.PreserveAspectFit
        source: "qrc:/images/Warning.png"
    }

    Text {
        id: title

        objectName: "crashNoticeTitle"
        anchors.left: warning.right
        anchors.leftMargin: 10
        anchors.right: closeMark.left
        anchors.rightMargin: 6
        y: 10
        elide: Text.ElideRight
        text: qsTr("机顶盒崩溃 %1").arg(root.strIp) + messager.emptyString
        font.pixelSize: 15
        font.bold: true
        color: "#333333"
        textFormat: Text.PlainText
    }

    Text {
        objectName: "crashNoticeText"
        anchors.left: title.left
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.top: title.bottom
        anchors.topMargin: 4
        elide: Text.ElideRight
        maximumLineCount: 1
        text: root.strMsg
        font.pixelSize: 14
        color: "#555555"
        textFormat: Text.PlainText
    }

    Text {
        objectName: "crashNoticeCount"
        anchors.left: title.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        visible: root.count > 1
        text: qsTr("共 %1 条崩溃通知").arg(root.count) + messager.emptyString
        font.pixelSize: 13
        color: "#b26a00"
        textFormat: Text.PlainText
    }

    Text {
        objectName: "crashNoticeOpen"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        text: qsTr("查看日志") + messager.emptyString
        font.pixelSize: 13
        color: "#1f5fdb"
        textFormat: Text.PlainText
    }

    Item {
        id: closeMark

        objectName: "crashNoticeClose"
        anchors.right: parent.right
        anchors.top: parent.top
        width: 32
        height: 32

        Text {
            anchors.centerIn: parent
            text: "✕"
            font.pixelSize: 16
            color: "#555555"
        }

        MouseArea {
            anchors.fill: parent
            onClicked: root.dismiss()
        }
    }
}
