import QtQuick 2.15

// The venue's link to its chain's headquarters, as the settings make it:
// the broker and the venue id, whether the broker is connected, that the
// link is off because the history is off, and over mqtt:// the warning that
// everything crosses the network as plain text; when the history file's
// event numbers started again, that its events go to headquarters anew.
PopupDialog {
    id: root

    dlgWidth: 600
    // As tall as what it says: from one line up to both notices.
    dlgHeight: Math.max(160, body.y + body.height + 28)
    dlgRadius: 6

    Item {
        anchors.fill: root.dlgStand

        Image {
            objectName: "chainClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            source: "qrc:/images/cancel_state.png"

            MouseArea {
                anchors.fill: parent
                onClicked: root.hide()
            }
        }

        Text {
            id: title

            x: 22
            y: 16
            text: qsTr("连锁") + messager.emptyString
            font.pixelSize: 18
            font.bold: true
            color: "#333333"
        }

        Column {
            id: body

            x: 22
            anchors.top: title.bottom
            anchors.topMargin: 16
            width: parent.width - 44
            spacing: 12

            Text {
                objectName: "chainNotConfigured"
                width: parent.width
                visible: !chain.configured
                wrapMode: Text.WordWrap
                text: qsTr("本店未加入连锁：设置中的代理服务器（chainBroker）为空。")
                      + messager.emptyString
                font.pixelSize: 14
                color: "#333333"
            }

            Grid {
                visible: chain.configured
                columns: 2
                columnSpacing: 12
                rowSpacing: 8

                Text {
                    text: qsTr("代理服务器：") + messager.emptyString
                    font.pixelSize: 14
                    color: "#666666"
                }

                Text {
                    objectName: "chainBroker"
                    width: 380
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: chain.broker
                    font.pixelSize: 14
                    color: "#333333"
                }

                Text {
                    text: qsTr("门店编号：") + messager.emptyString
                    font.pixelSize: 14
                    color: "#666666"
                }

                Text {
                    objectName: "chainVenue"
                    width: 380
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: chain.venue
                    font.pixelSize: 14
                    color: "#333333"
                }

                Text {
                    text: qsTr("状态：") + messager.emptyString
                    font.pixelSize: 14
                    color: "#666666"
                }

                Text {
                    objectName: "chainState"
                    text: (!chain.running ? qsTr("已关闭")
                                          : chain.connected ? qsTr("已连接")
                                                            : qsTr("正在连接…"))
                          + messager.emptyString
                    font.pixelSize: 14
                    font.bold: true
                    color: chain.running && chain.connected ? "#2e7d32" : "#c0392b"
                }
            }

            Text {
                objectName: "chainHistoryOff"
                width: parent.width
                visible: chain.historyOff
                wrapMode: Text.WordWrap
                text: qsTr("连锁已关闭，因为历史记录已关闭：发往总部的正是历史记录中的事件。请开启历史记录，然后重新启动本程序。")
                      + messager.emptyString
                font.pixelSize: 14
                color: "#c0392b"
            }

            Text {
                objectName: "chainUnencrypted"
                width: parent.width
                visible: chain.unencrypted
                wrapMode: Text.WordWrap
                text: qsTr("未加密：代理服务器的地址以 mqtt:// 开头，本店的密码和事件以明文在网络上传送。只可用于经 VPN 或在同一台主机上连接的代理服务器，否则请使用 mqtts://。")
                      + messager.emptyString
                font.pixelSize: 14
                color: "#c0392b"
            }

            Text {
                objectName: "chainHistoryRestarted"
                width: parent.width
                visible: chain.historyRestarted
                wrapMode: Text.WordWrap
                text: qsTr("%1 历史文件的事件编号从 1 重新开始：其事件作为新的历史重新发送到总部。")
                      .arg(chain.historyRestartedAt) + messager.emptyString
                font.pixelSize: 14
                color: "#b35900"
            }

            Text {
                objectName: "chainProblemTitle"
                width: parent.width
                visible: chain.configured && chain.problem !== ""
                wrapMode: Text.WordWrap
                text: qsTr("连锁设置无法使用，连锁已关闭：") + messager.emptyString
                font.pixelSize: 14
                color: "#c0392b"
            }

            Text {
                objectName: "chainProblem"
                width: parent.width
                visible: chain.configured && chain.problem !== ""
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: chain.problem
                font.pixelSize: 13
                color: "#666666"
            }
        }
    }
}
