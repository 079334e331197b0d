import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: mainWindow

    readonly property bool handset: Qt.platform.os === "android" || Qt.platform.os === "ios"
                                    || Qt.platform.os === "winrt"

    function centre() {
        if (handset)
            return
        x = Screen.virtualX + (Screen.width - width) / 2
        y = Screen.virtualY + (Screen.height - height) / 2
    }

    visible: true
    x: handset ? 0 : Screen.virtualX + (Screen.width - width) / 2
    y: handset ? 0 : Screen.virtualY + (Screen.height - height) / 2
    width: handset ? Screen.width : 1280
    height: handset ? Screen.height : 720
    // the board is laid out for 1280 x 720 and uses whatever more it gets
    minimumWidth: handset ? 0 : 1280
    minimumHeight: handset ? 0 : 720
    title: qsTr("Hasmeer消息管理器") + messager.emptyString

    Component.onCompleted: centre()

    MainForm {
        anchors.fill: parent
    }
}
