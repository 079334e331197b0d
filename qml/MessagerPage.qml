import QtQuick 2.15

// The message management page: the sending panel, the saved timed messages
// and the room list with the fire-alarm controls, stacked in one frame each.
FadePage {
    id: root

    // The three titles share one size: 18 px, or less where a translated
    // word is wider than the column.
    readonly property real titleSize: {
        var widest = 0
        var titles = [sendPage.title, messagePage.title, roomPage.title]
        for (var i = 0; i < titles.length; ++i) {
            var lines = titles[i].split("\n")
            for (var j = 0; j < lines.length; ++j)
                widest = Math.max(widest, titleMetrics.advanceWidth(lines[j]))
        }
        return widest > 54 ? Math.max(10, Math.floor(18 * 54 / widest)) : 18
    }

    // One panel: a vertical title in a 58 px column, a 5 px blue bar and the
    // white panel itself, 85 px narrower than the page.
    component PanelFrame: Item {
        id: frame

        property string title: ""
        default property alias content: panel.data

        width: root.width

        Text {
            width: 58
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            text: frame.title
            font.pixelSize: root.titleSize
            // translated titles may have words wider than the column
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
            color: "#1f5fdb"
            textFormat: Text.PlainText
        }

        Rectangle {
            x: 58
            width: 5
            height: parent.height
            color: "#1f5fdb"
        }

        Rectangle {
            id: panel

            x: 63
            width: frame.width - 85
            height: parent.height
            color: "#ffffff"
        }
    }

    FontMetrics {
        id: titleMetrics

        font.pixelSize: 18
    }

    PanelFrame {
        id: sendFrame

        height: 180
        title: sendPage.title

        SendMessagePage {
            id: sendPage

            objectName: "sendMessagePage"
            anchors.fill: parent
        }
    }

    PanelFrame {
        id: messageFrame

        y: sendFrame.height + 10
        // half of what the page has above its 630 px goes to more rows here
        height: 178 + Math.max(0, Math.floor((root.height - 630) / 2))
        title: messagePage.title

        DisplayMessagePage {
            id: messagePage

            objectName: "displayMessagePage"
            anchors.fill: parent
        }
    }

    PanelFrame {
        y: messageFrame.y + messageFrame.height + 10
        height: root.height - y
        title: roomPage.title

        DisplayRoomPage {
            id: roomPage

            objectName: "displayRoomPage"
            anchors.fill: parent
        }
    }
}
