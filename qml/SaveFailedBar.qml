import QtQuick 2.15

// The settings or the venue file could not be saved (a full disk): the
// changes are kept and saved again every few seconds; until then this bar
// tells the staff.
Rectangle {
    id: root

    objectName: "saveFailedBar"
    visible: messager.settingsSaveProblem !== 0
    height: 30
    radius: 4
    color: "#ff8c1a"

    Text {
        objectName: "saveFailedText"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: (messager.settingsSaveProblem === 1 ? qsTr("设置未能保存：磁盘已满")
                                                    : qsTr("设置未能保存，稍后自动重试"))
              + messager.emptyString
        font.pixelSize: 14
        font.bold: true
        color: "#ffffff"
        textFormat: Text.PlainText
    }
}
