import QtQuick 2.15

// Title, a decrease button, a value box of up to three parts (hour, value,
// second) and an increase button. In time mode a clicked part is selected
// and highlighted; the owner reads selectText to know which part to change.
// Digits typed then set the selected part (two digits, 0..23 for the hour and
// 0..59 otherwise, as the buttons allow) and emit edited().
Item {
    id: root

    property alias textTitle: title.text
    property string textHour: ""
    property string textData: ""
    property string textSecond: ""
    property real rectDataWidth: 80
    property real rectDataHeight: decreaseButton.height
    property color enableColor: "#bebebe"
    property bool holding: false
    property bool enablClicked: true
    property bool isTimeMode: false
    // "textHour", "textData" or "textSecond": the selected part.
    property string selectText: isTimeMode ? "textHour" : "textData"

    readonly property color partColor: enabled ? "#1f5fdb" : enableColor
    readonly property bool showColons: textHour !== "" && textSecond !== ""

    // the digit typed into the selected part so far ("" before the first)
    property string typedDigits: ""

    signal decreaseClicked()
    signal increaseClicked()
    signal edited()

    // Takes one typed digit into the selected part: the first digit alone,
    // the second after it, kept within the part's bounds.
    function typeDigit(digit) {
        var highest = selectText === "textHour" ? 23 : 59
        var value = typedDigits.length === 1 ? parseInt(typedDigits + digit, 10)
                                             : parseInt(digit, 10)
        typedDigits = typedDigits.length === 1 ? "" : digit
        value = Math.min(highest, value)
        root[selectText] = value < 10 ? "0" + value : String(value)
        edited()
    }

    implicitWidth: row.width
    implicitHeight: Math.max(decreaseButton.height, title.contentHeight)
    onSelectTextChanged: typedDigits = ""
    onActiveFocusChanged: typedDigits = ""
    Keys.onPressed: {
        if (isTimeMode && event.text.length === 1 && event.text >= "0" && event.text <= "9") {
            typeDigit(event.text)
            event.accepted = true
        }
    }

    Row {
        id: row

        anchors.verticalCenter: parent.verticalCenter
        // the buttons overlap the box's border by 1 pixel on each side
        spacing: -1

        Text {
            id: title

            anchors.verticalCenter: parent.verticalCenter
            rightPadding: text !== "" ? 10 : 0
            font.pixelSize: 16
            color: "#333333"
            textFormat: Text.PlainText
        }

        ImageButton {
            id: decreaseButton

            objectName: "decrease"
            isHoldingButton: root.holding
            enabled: root.enablClicked
            imgSource: !root.enabled ? "qrc:/images/decreaseVolume.png"
                                     : pressBtn ? "qrc:/images/moveIn_decreaseVolume.png"
                                                : "qrc:/images/decreaseVolume02.png"
            onClicked: root.decreaseClicked()
        }

        Rectangle {
            id: box

            width: root.rectDataWidth
            height: root.rectDataHeight
            color: "#ffffff"
            border.width: 1
            border.color: root.partColor

            Row {
                anchors.centerIn: parent

                Repeater {
                    model: [
                        { name: "textHour", shown: root.textHour !== "", text: root.textHour },
                        { name: "colon1", shown: root.showColons, text: ":" },
                        { name: "textData", shown: true, text: root.textData },
                        { name: "colon2", shown: root.showColons, text: ":" },
                        { name: "textSecond", shown: root.textSecond !== "", text: root.textSecond }
                    ]

                    Rectangle {
                        readonly property bool isPart: modelData.name.indexOf("text") === 0

                        visible: modelData.shown
                        width: partText.contentWidth + (isPart ? 4 : 0)
                        height: partText.contentHeight + 2
                        color: root.isTimeMode && root.selectText === modelData.name ? "#bebebe"
                                                                                      : "transparent"

                        Text {
                            id: partText

                            anchors.centerIn: parent
                            text: modelData.text
                            font.pixelSize: 16
                            color: root.partColor
                            textFormat: Text.PlainText
                        }

                        MouseArea {
                            anchors.fill: parent
                            enabled: parent.isPart && root.enablClicked
                            onClicked: {
                                root.selectText = modelData.name
                                root.typedDigits = ""
                                root.forceActiveFocus()
                            }
                        }
                    }
                }
            }
        }

        ImageButton {
            id: increaseButton

            objectName: "increase"
            isHoldingButton: root.holding
            enabled: root.enablClicked
            imgSource: !root.enabled ? "qrc:/images/increaseVolume.png"
                                     : pressBtn ? "qrc:/images/moveIn_increaseVolume.png"
                                                : "qrc:/images/increaseVolume02.png"
            onClicked: root.increaseClicked()
        }
    }
}
