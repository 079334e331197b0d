import QtQuick 2.15

// STB crash notices: a small non-modal note at the foot of the navigation
// bar, where it covers nothing of the pages and takes no clicks outside
// itself. Notices arriving while it is shown are collapsed into it with a
// count; it names the latest STB, and a click on it opens the debug monitor
// on that STB. The cross dismisses it.
Rectangle {
    id: root

    property int count: 0
    property string strIp: ""
    // the room whose STB it is, when a room reports from that address
    property string roomName: ""
    property string strMsg: ""

    // a click on the note (not on its cross)
    signal activated(string strIp)

    function add(ip, msg) {
        strIp = ip
        roomName = messager.roomNameAt(ip)
        strMsg = msg
        count = count + 1
    }

    function dismiss() {
        count = 0
    }

    visible: count > 0
    height: content.height + 16
    radius: 4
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

    Column {
        id: content

        x: 6
        y: 8
        width: root.width - 12
        spacing: 3

        Row {
            spacing: 3

            Image {
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                fillMode: Image.PreserveAspectFit
                source: "qrc:/images/Warning.png"
            }

            Text {
                objectName: "crashNoticeTitle"
                // clear of the cross
                width: content.width - 14 - 3 - 12
                elide: Text.ElideRight
                text: qsTr("机顶盒崩溃") + messager.emptyString
                font.pixelSize: 12
                font.bold: true
                color: "#333333"
                textFormat: Text.PlainText
            }
        }

        Text {
            objectName: "crashNoticeIp"
            width: content.width
            elide: Text.ElideRight
            // the room by name, then the address
            text: root.roomName !== "" ? root.roomName + "  " + root.strIp : root.strIp
            font.pixelSize: 13
            color: "#333333"
            textFormat: Text.PlainText
        }

        Text {
            objectName: "crashNoticeText"
            width: content.width
            elide: Text.ElideRight
            maximumLineCount: 1
            text: root.strMsg
            font.pixelSize: 12
            color: "#555555"
            textFormat: Text.PlainText
        }

        Text {
            objectName: "crashNoticeCount"
            width: content.width
            elide: Text.ElideRight
            visible: root.count > 1
            text: qsTr("共 %1 条崩溃通知").arg(root.count) + messager.emptyString
            font.pixelSize: 12
            color: "#b26a00"
            textFormat: Text.PlainText
        }
    }

    Item {
        objectName: "crashNoticeClose"
        anchors.right: parent.right
        anchors.top: parent.top
        width: 18
        height: 20

        Text {
            anchors.centerIn: parent
            text: "✕"
            font.pixelSize: 12
            color: "#555555"
        }

        MouseArea {
            anchors.fill: parent
            onClicked: root.dismiss()
        }
    }
}
